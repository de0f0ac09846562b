// @vitest-environment node
import type { IncomingMessage, ServerResponse } from 'node:http';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { fetchNewsText, newsTimeoutMs } from '../../src/news/fetchNews';

// The preview fetches the feed itself; these run it against a loopback server
// that misbehaves on purpose, one way per path.
type Route = (request: IncomingMessage, response: ServerResponse) => void;

const limit = 262_144;
const feed = JSON.stringify({ schema: 1, items: [] });
const requests: IncomingMessage[] = [];
const closedEarly: string[] = [];
let arrived: (path: string) => void = () => {};

const routes: Record<string, Route> = {
  '/ok': (_, response) => response.writeHead(200, { 'content-type': 'application/json' }).end(feed),
  '/multibyte': (_, response) => response.writeHead(200).end('"Größe – 東京 🚀"'),
  '/created': (_, response) => response.writeHead(201).end(feed),
  '/exactly-limit': (_, response) => response.writeHead(200).end('x'.repeat(limit)),
  '/server-error': (_, response) => response.writeHead(500).end(feed),
  '/not-found': (_, response) => response.writeHead(404).end(),
  '/declared-too-large': (_, response) =>
    response.writeHead(200, { 'content-length': String(limit + 1) }).end('x'.repeat(limit + 1)),
  // No length announced: the body is counted as it streams, and the server
  // would go on sending far past the limit.
  '/streamed-too-large': (request, response) => {
    response.writeHead(200, { 'content-type': 'application/json' });
    const piece = 'x'.repeat(16_384);
    let sent = 0;
    const pump = () => {
      while (sent < 64 && response.write(piece)) sent += 1;
      if (sent < 64) response.once('drain', pump);
      else response.end();
    };
    response.on('close', () => {
      if (!response.writableFinished) closedEarly.push(request.url ?? '');
    });
    pump();
  },
  '/invalid-utf8': (_, response) => response.writeHead(200).end(Buffer.from([0x7b, 0xff, 0xfe, 0x7d])),
  '/unfinished-utf8': (_, response) => response.writeHead(200).end(Buffer.from([0x22, 0xe2, 0x82])),
  '/redirect': (_, response) => response.writeHead(302, { location: '/ok' }).end(),
  '/stall': (request, response) => {
    response.writeHead(200, { 'content-type': 'application/json' });
    response.write('{"schema":');
    response.on('close', () => closedEarly.push(request.url ?? ''));
    arrived(request.url ?? '');
  },
};

const server = createServer((request, response) => {
  requests.push(request);
  const route = routes[request.url ?? ''];
  if (route) route(request, response);
  else response.writeHead(404).end();
});
let base = '';

beforeAll(async () => {
  await new Promise<void>((ready) => server.listen(0, '127.0.0.1', ready));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(async () => {
  server.closeAllConnections();
  await new Promise((done) => server.close(done));
});
afterEach(() => {
  vi.useRealTimers();
  requests.length = 0;
  closedEarly.length = 0;
});

const fetchPath = (path: string) => fetchNewsText(`${base}${path}`, false);

describe('fetchNewsText in the preview', () => {
  it.each([
    ['/ok', feed],
    ['/created', feed],
    ['/multibyte', '"Größe – 東京 🚀"'],
    ['/exactly-limit', 'x'.repeat(limit)],
  ])('returns the body of %s', async (path, body) => {
    await expect(fetchPath(path)).resolves.toBe(body);
  });

  it.each([
    ['a server error', '/server-error', 'News feed is unavailable.'],
    ['a missing feed', '/not-found', 'News feed is unavailable.'],
    ['a declared length over the limit', '/declared-too-large', 'News feed is unavailable.'],
    ['an undeclared body over the limit', '/streamed-too-large', 'News feed is too large.'],
    ['invalid UTF-8', '/invalid-utf8', /encoded data/],
    ['an unfinished UTF-8 sequence', '/unfinished-utf8', /encoded data/],
  ])('fails on %s', async (_, path, error) => {
    await expect(fetchPath(path)).rejects.toThrow(error);
  });

  it('stops reading an oversized body and lets the server go', async () => {
    await expect(fetchPath('/streamed-too-large')).rejects.toThrow('News feed is too large.');
    await vi.waitFor(() => expect(closedEarly).toEqual(['/streamed-too-large']), { timeout: 30_000 });
  });

  it('refuses to follow a redirect', async () => {
    await expect(fetchPath('/redirect')).rejects.toThrow(TypeError);
    expect(requests.map((request) => request.url)).toEqual(['/redirect']);
  });

  it('sends no credentials and asks the server to revalidate', async () => {
    await fetchPath('/ok');
    const headers = requests[0]!.headers;
    expect(headers.cookie).toBeUndefined();
    expect(headers.authorization).toBeUndefined();
    expect(headers['cache-control']).toMatch(/^(no-cache|max-age=0)$/);
  });

  it('gives up on a body that stops arriving once the time limit passes', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const stalled = new Promise<string>((resolve) => {
      arrived = resolve;
    });
    const result = fetchPath('/stall');
    result.catch(() => {});
    await stalled;
    vi.advanceTimersByTime(newsTimeoutMs - 1);
    await new Promise((settle) => setImmediate(settle));
    vi.advanceTimersByTime(1);
    await expect(result).rejects.toThrow(/abort/i);
    await vi.waitFor(() => expect(closedEarly).toEqual(['/stall']), { timeout: 30_000 });
  });

  it('has nothing to fetch without an address', async () => {
    await expect(fetchNewsText(undefined, false)).rejects.toThrow('Invalid news URL.');
    await expect(fetchNewsText('', false)).rejects.toThrow('Invalid news URL.');
    expect(requests).toHaveLength(0);
  });
});
