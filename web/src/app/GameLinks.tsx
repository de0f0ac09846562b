import { ArrowUpRight, Globe, MessageCircle, ShoppingBag } from 'lucide-react';
import type { LinkKey } from '../bridge/records';
import type { PageConfig } from '../config';
import { linkAddress } from '../config';
import type { Translate } from '../i18n/translator';

export const linkButtons = [
  { key: 'website', icon: Globe },
  { key: 'shop', icon: ShoppingBag },
  { key: 'discord', icon: MessageCircle },
] as const satisfies readonly { key: LinkKey; icon: unknown }[];

interface GameLinksProps {
  t: Translate;
  config: PageConfig;
  onOpen: (key: LinkKey) => void;
}

export function GameLinks({ t, config, onOpen }: GameLinksProps) {
  return (
    <nav className="community-links" aria-label={t('gameLinks')}>
      {linkButtons.map(({ key, icon: Icon }) => {
        const configured = linkAddress(key, config) !== undefined;
        return (
          <button
            key={key}
            type="button"
            className="community-link"
            disabled={!configured}
            title={t(configured ? 'openInBrowser' : 'linkUnavailable')}
            onClick={() => onOpen(key)}
          >
            <span className="community-link-icon">
              <Icon size={19} strokeWidth={1.6} />
            </span>
            <span>{t(key)}</span>
            <ArrowUpRight className="community-link-arrow" size={16} aria-hidden="true" />
          </button>
        );
      })}
    </nav>
  );
}
