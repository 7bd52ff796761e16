// A fixed Arabic page for the desktop smoke test: it draws the same lines in the window and in
// Chromium and reports what it measured, so the test can tell when the two engines draw them with
// different fonts or lift words off the line. Not part of the application's screens.
import './styles/fonts.css';
import './styles/index.css';

interface FontReport {
  family: string;
  loaded: boolean;
  width: number;
  height: number;
  boldWidth: number;
}

async function measure(): Promise<FontReport> {
  const sample = document.getElementById('sample')!;
  const bold = document.getElementById('sample-bold')!;
  // Every bundled face, so no line is measured in a stand-in or a synthetic bold.
  await Promise.all([...document.fonts].map((f) => f.load()));
  await document.fonts.ready;
  const box = sample.getBoundingClientRect();
  return {
    family: getComputedStyle(sample).fontFamily.split(',')[0].trim().replace(/["']/g, ''),
    loaded: document.fonts.check('400 32px "Vavarazi Arabic"', sample.textContent ?? ''),
    width: Math.round(box.width),
    height: Math.round(box.height),
    boldWidth: Math.round(bold.getBoundingClientRect().width),
  };
}

void measure().then((report) => {
  const text = JSON.stringify(report);
  document.getElementById('result')!.textContent = text;
  // The window's scheme handler logs every path it serves: this request carries the report out.
  void fetch(`/font-check/result/${encodeURIComponent(text)}`).catch(() => undefined);
});
