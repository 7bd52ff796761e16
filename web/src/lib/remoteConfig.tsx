// The owner server's remote configuration, kept fresh for the announcement banner. Every failure
// is silent: the banner shows what was last obtained, or nothing.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';

import { fetchCloudConfig, getCloudRemoteConfigCached } from './api';
import type { RemoteConfig } from './commands.gen';

export const REMOTE_CONFIG_REFRESH_MS = 1_800_000;

export type AnnouncementType = 'info' | 'warning' | 'danger';

export interface RemoteConfigValue {
  announcement: string | null;
  announcementType: AnnouncementType;
  cloudConfig: RemoteConfig | null;
  refresh: () => Promise<void>;
}

const RemoteConfigContext = createContext<RemoteConfigValue | null>(null);

export function announcementTypeOf(type: unknown): AnnouncementType {
  return type === 'warning' || type === 'danger' ? type : 'info';
}

export function RemoteConfigProvider({ children }: { children: ReactNode }) {
  const [config, setConfig] = useState<RemoteConfig | null>(null);

  const refresh = useCallback(async () => {
    try {
      setConfig(await fetchCloudConfig());
    } catch {
      try {
        setConfig(await getCloudRemoteConfigCached());
      } catch {
        // keep what is held
      }
    }
  }, []);

  useEffect(() => {
    getCloudRemoteConfigCached().then(
      (c) => setConfig((held) => held ?? c),
      () => undefined,
    );
    void refresh();
    const id = setInterval(() => void refresh(), REMOTE_CONFIG_REFRESH_MS);
    return () => clearInterval(id);
  }, [refresh]);

  const value = useMemo<RemoteConfigValue>(
    () => ({
      announcement: typeof config?.announcement === 'string' && config.announcement !== '' ? config.announcement : null,
      announcementType: announcementTypeOf(config?.announcement_type),
      cloudConfig: config,
      refresh,
    }),
    [config, refresh],
  );
  return <RemoteConfigContext.Provider value={value}>{children}</RemoteConfigContext.Provider>;
}

export function useRemoteConfig(): RemoteConfigValue {
  const ctx = useContext(RemoteConfigContext);
  if (!ctx) throw new Error('useRemoteConfig must be used within RemoteConfigProvider');
  return ctx;
}
