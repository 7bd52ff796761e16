import { useState, type ComponentType, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import './TabbedScreen.css';

export interface ScreenTab<P> {
  key: string;
  label: string; // a dictionary key
  icon: ComponentType<{ size?: number }>;
  Tab: ComponentType<P>;
}

// A screen of tabs under its header. Only the open tab is mounted (keyed by its name), so opening a
// tab loads its data afresh; the first tab is open at the start. Each tab gets the same props.
export function TabbedScreen<P extends object>({ header, tabs, tabProps }: { header: ReactNode; tabs: ScreenTab<P>[]; tabProps: P }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(tabs[0].key);
  const Tab = tabs.find((x) => x.key === open)!.Tab;
  return (
    <div className="tabbed-screen">
      {header}
      <nav className="screen-tabs" role="tablist">
        {tabs.map(({ key, label, icon: Icon }) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={open === key}
            className={open === key ? 'screen-tab active' : 'screen-tab'}
            onClick={() => setOpen(key)}
            data-tab={key}
          >
            <Icon size={16} />
            {t(label)}
          </button>
        ))}
      </nav>
      <Tab key={open} {...tabProps} />
    </div>
  );
}
