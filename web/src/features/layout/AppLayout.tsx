import { useEffect, useState } from 'react';
import { Outlet } from 'react-router';

import { useRemoteConfig } from '../../lib/remoteConfig';
import { AnnouncementBanner } from './AnnouncementBanner';
import { Sidebar } from './Sidebar';
import { StatusFooter } from './StatusFooter';
import { TopBar } from './TopBar';
import './layout.css';

export const COLLAPSE_WIDTH = 1400;

const narrow = () => window.innerWidth <= COLLAPSE_WIDTH;

export function AppLayout() {
  // A manual toggle lasts until the next resize, which applies the width rule again.
  const [collapsed, setCollapsed] = useState(narrow);
  const [bannerClosed, setBannerClosed] = useState(false);
  const { announcement, announcementType } = useRemoteConfig();

  useEffect(() => {
    const onResize = () => setCollapsed(narrow());
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  return (
    <div className="app-layout">
      <Sidebar collapsed={collapsed} onToggle={() => setCollapsed((c) => !c)} />
      <div className="app-column">
        <TopBar />
        {announcement && !bannerClosed && <AnnouncementBanner message={announcement} type={announcementType} onClose={() => setBannerClosed(true)} />}
        <main className="app-main">
          <Outlet />
        </main>
        <StatusFooter />
      </div>
    </div>
  );
}
