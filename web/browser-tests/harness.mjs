// Serves the built page on loopback and drives Debian's Chromium through
// playwright-core. Nothing here downloads a browser or leaves the machine.
import { createReadStream } from 'node:fs';
import { mkdir, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const distDir = resolve(here, '..', 'dist');
export const artifactsDir = resolve(here, '..', '..', 'artifacts', 'web');

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
};

export const chromiumFlags = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

async function serveDist() {
  const server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname));
    let file = join(distDir, path === '/' ? 'index.html' : path);
    if (!file.startsWith(distDir)) file = join(distDir, 'index.html');
    try {
      if (!(await stat(file)).isFile()) throw new Error('not a file');
    } catch {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': contentTypes[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(response);
  });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  const { port } = server.address();
  return { server, url: `http://127.0.0.1:${port}/` };
}

// One served page and one browser for a test file.
export async function startHarness() {
  const { server, url } = await serveDist();
  // Playwright gives every launch a fresh, throw-away profile folder.
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromiumFlags,
  });
  await mkdir(artifactsDir, { recursive: true });

  // A page at the launcher's default window size. `shell` scripts a launcher
  // window (see installShell); without it the page runs as the preview.
  async function openPage({ shell, locale = 'en-US', storage, viewport, reducedMotion } = {}) {
    const context = await browser.newContext({
      viewport: viewport ?? { width: 1180, height: 780 },
      locale,
      reducedMotion,
    });
    // Only the served page is reachable; anything else is refused.
    await context.route('**/*', (route) =>
      route.request().url().startsWith(url) || route.request().url().startsWith('data:')
        ? route.continue()
        : route.abort(),
    );
    if (storage) {
      await context.addInitScript((entries) => {
        if (sessionStorage.getItem('seeded')) return;
        sessionStorage.setItem('seeded', '1');
        for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
      }, storage);
    }
    if (shell) await context.addInitScript(installShell, shell);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error));
    await page.goto(url);
    return { page, context, errors };
  }

  async function close() {
    await browser.close();
    await new Promise((done) => server.close(done));
  }

  return { url, openPage, close };
}

// Runs in the page before its script: a stand-in for the launcher window's
// injected interface. Each command answers from `replies[name]`: {value} or
// {error} after `delay` ms, or {hold: true} to wait until the test settles it
// with __shellSettle(name, {value} | {error}); a list of these is used in
// order, its last entry repeating. `__shellReplies` can be changed from the
// test. Calls are kept in __shellCalls; the handlers of each event are kept
// so tests can push events with __shellEmit.
function installShell({ replies = {}, windowFailures = {} }) {
  const calls = [];
  const handlers = {};
  const held = {};
  const next = (name) => {
    const spec = replies[name];
    if (!Array.isArray(spec)) return spec;
    return spec.length > 1 ? spec.shift() : spec[0];
  };
  const answer = (name, spec) =>
    new Promise((resolve, reject) => {
      if (spec?.hold) {
        (held[name] ??= []).push({ resolve, reject });
        return;
      }
      const settle = () => (spec && 'error' in spec ? reject(spec.error) : resolve(spec ? spec.value : null));
      setTimeout(settle, spec?.delay ?? 0);
    });
  const windowCall = (name) => () => {
    calls.push({ name: `window.${name}` });
    return windowFailures[name] ? Promise.reject(windowFailures[name]) : Promise.resolve(null);
  };
  window.__shellCalls = calls;
  window.__shellReplies = replies;
  window.__shellHeld = (name) => held[name]?.length ?? 0;
  window.__shellSettle = (name, spec) => {
    const call = held[name]?.shift();
    if (!call) throw new Error(`no held call of ${name}`);
    if ('error' in spec) call.reject(spec.error);
    else call.resolve(spec.value ?? null);
  };
  window.__shellEmit = (event, payload) => (handlers[event] ?? []).forEach((handler) => handler({ event, payload }));
  window.vorlenShell = Object.freeze({
    desktop: true,
    invoke(name, args = {}) {
      calls.push({ name, args });
      if (!(name in replies)) return Promise.reject(`Command ${name} not found`);
      return answer(name, next(name));
    },
    listen(event, handler) {
      calls.push({ name: 'listen', args: { event } });
      (handlers[event] ??= []).push(handler);
      return Promise.resolve(() => {
        handlers[event] = handlers[event].filter((known) => known !== handler);
      });
    },
    window: Object.freeze({
      minimize: windowCall('minimize'),
      toggleMaximize: windowCall('toggleMaximize'),
      close: windowCall('close'),
      startDragging: windowCall('startDragging'),
      internalToggleMaximize: windowCall('internalToggleMaximize'),
    }),
  });
}

export async function screenshot(page, name) {
  // Transitions are finished first so a control is shown in its settled look.
  await page.screenshot({ path: join(artifactsDir, `${name}.png`), animations: 'disabled' });
}
