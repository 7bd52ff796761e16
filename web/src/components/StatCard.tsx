// A figure with its caption, as the summary rows at the top of the money screens show them.
export function StatCard({ label, value, className, testId }: { label: string; value: string; className: string; testId: string }) {
  return (
    <div className={`app-card ${className}`} data-testid={testId}>
      <span>{label}</span>
      <strong className="tabular-nums">{value}</strong>
    </div>
  );
}
