// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { useFeePreview } from './useFeePreview';

type Pending = { args: unknown[]; resolve: (v: unknown) => void; reject: (e: unknown) => void };
const pending: Pending[] = [];

vi.mock('../../lib/api', () => ({
  getTransferFeePreview: (...args: unknown[]) => new Promise((resolve, reject) => pending.push({ args, resolve, reject })),
}));

const answer = (fee: number, net: number) => ({ fee, net_amount: net, fee_type: 'internal' });

describe('fee preview', () => {
  beforeEach(() => {
    pending.length = 0;
  });

  it('asks only for a complete pair of different accounts and a positive amount', () => {
    const { result, rerender } = renderHook((p: { from: string; to: string; amount: number }) => useFeePreview(p.from, p.to, p.amount), {
      initialProps: { from: 'a', to: '', amount: 10 },
    });
    rerender({ from: 'a', to: 'a', amount: 10 });
    rerender({ from: 'a', to: 'b', amount: 0 });
    expect(pending).toHaveLength(0);
    rerender({ from: 'a', to: 'b', amount: 2.5 });
    expect(pending.map((p) => p.args)).toEqual([['a', 'b', 250]]);
    expect(result.current.loading).toBe(true);
  });

  it.each([
    { name: 'a late answer', settleOld: (p: Pending) => p.resolve(answer(1, 100)) },
    { name: 'a late failure', settleOld: (p: Pending) => p.reject('boom') },
  ])('drops $name to an older request', async ({ settleOld }) => {
    const { result, rerender } = renderHook((p: { amount: number }) => useFeePreview('a', 'b', p.amount), {
      initialProps: { amount: 100 },
    });
    rerender({ amount: 250 });
    await act(async () => pending[1].resolve(answer(500, 25000)));
    await act(async () => settleOld(pending[0]));
    expect(result.current).toEqual({ preview: answer(500, 25000), loading: false });
  });

  it('clears the box when the latest preview fails, and when the fields stop naming a transfer', async () => {
    const { result, rerender } = renderHook((p: { to: string }) => useFeePreview('a', p.to, 10), { initialProps: { to: 'b' } });
    await act(async () => pending[0].resolve(answer(5, 1000)));
    expect(result.current.preview).not.toBeNull();
    rerender({ to: 'c' });
    await act(async () => pending[1].reject('no such account'));
    expect(result.current).toEqual({ preview: null, loading: false });
    rerender({ to: 'b' });
    await act(async () => pending[2].resolve(answer(5, 1000)));
    rerender({ to: 'a' });
    expect(result.current).toEqual({ preview: null, loading: false });
  });
});
