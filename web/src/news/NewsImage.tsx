import { ImageOff } from 'lucide-react';
import { useState } from 'react';
import type { NewsItem } from './feed';

interface NewsImageProps {
  item: NewsItem;
  unavailable: string;
}

// A news picture, or a framed note with the title when it cannot be loaded
// (offline, refused by the content policy, broken file).
export function NewsImage({ item, unavailable }: NewsImageProps) {
  const [failed, setFailed] = useState(false);
  const [shownImage, setShownImage] = useState(item.image);
  if (shownImage !== item.image) {
    // Another picture gets its own chance to load.
    setShownImage(item.image);
    setFailed(false);
  }

  if (failed) {
    return (
      <div className="news-image-fallback" role="img" aria-label={item.title}>
        <ImageOff size={28} aria-hidden="true" />
        <strong>{item.title}</strong>
        <span>{unavailable}</span>
      </div>
    );
  }
  return (
    <img
      className="news-image"
      src={item.image}
      alt={item.title}
      referrerPolicy="no-referrer"
      draggable={false}
      onError={() => setFailed(true)}
    />
  );
}
