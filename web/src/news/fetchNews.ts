import { invokeCommand } from '../bridge/bridge';
import { maxFeedBytes } from './feed';

export const newsTimeoutMs = 10_000;

// The launcher's window fetches the feed in the back end; the preview, which
// has no back end, fetches it itself. Resolves to null only in the window,
// when the build has no feed address.
export async function fetchNewsText(feedUrl: unknown, isDesktop: boolean): Promise<string | null> {
  if (isDesktop) {
    const reply = await invokeCommand<unknown>('get_news');
    if (reply === null || typeof reply === 'string') return reply;
    throw new Error('Unsupported news feed.');
  }
  // Without an address there is nothing to fetch; an empty one would fetch
  // the page itself.
  if (typeof feedUrl !== 'string' || feedUrl === '') throw new Error('Invalid news URL.');
  return fetchInPreview(feedUrl);
}

async function fetchInPreview(feedUrl: string): Promise<string> {
  const controller = new AbortController();
  // One limit for the request and the whole body, so a server that trickles
  // bytes cannot hold the refresh open.
  const timer = setTimeout(() => controller.abort(), newsTimeoutMs);
  try {
    const response = await fetch(feedUrl, {
      signal: controller.signal,
      credentials: 'omit',
      redirect: 'error',
      cache: 'no-cache',
    });
    const declared = Number(response.headers.get('content-length') ?? Number.NaN);
    if (!response.ok || declared > maxFeedBytes) throw new Error('News feed is unavailable.');
    if (!response.body) throw new Error('Empty news response.');
    const reader = response.body.getReader();
    try {
      return await readBoundedUtf8(reader);
    } finally {
      reader.cancel().catch(() => {});
    }
  } finally {
    clearTimeout(timer);
  }
}

// Counts the bytes as they arrive: a missing or false length header cannot
// make the page hold more than the limit.
async function readBoundedUtf8(reader: ReadableStreamDefaultReader<Uint8Array>): Promise<string> {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  let received = 0;
  let text = '';
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    received += value.byteLength;
    if (received > maxFeedBytes) throw new Error('News feed is too large.');
    text += decoder.decode(value, { stream: true });
  }
  return text + decoder.decode();
}
