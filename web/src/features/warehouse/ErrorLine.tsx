// A refusal or failed load of a warehouse tab, read out as it appears; `box` frames it, for a
// message that stands above a whole list rather than under a field.
export function ErrorLine({ text, box, testId }: { text: string | null; box?: boolean; testId?: string }) {
  if (!text) return null;
  return (
    <p className={box ? 'wh-error-box' : 'wh-error'} role="alert" data-testid={testId}>
      {text}
    </p>
  );
}
