// What the browser tests and the benchmark share: the site served on an
// ephemeral loopback port and Debian's headless Chromium, driven by
// puppeteer-core, on a phone-sized touch screen.
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

import { startServer } from '../serve.mjs';

export const phone = { width: 412, height: 915, deviceScaleFactor: 2.6, isMobile: true, hasTouch: true };

export function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i++) {
    if (!argv[i].startsWith('--')) continue;
    const name = argv[i].slice(2);
    args[name] = i + 1 < argv.length && !argv[i + 1].startsWith('--') ? argv[++i] : true;
  }
  return args;
}

export async function serve(site, root) {
  const server = await startServer({ site, port: 0, mounts: root ? [{ prefix: '/scripts/', dir: path.join(root, 'scripts') }] : [] });
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

// A fresh profile directory each time, so that nothing of an earlier run
// (IndexedDB, locks) is seen.
export async function launch() {
  const profile = mkdtempSync(path.join(os.tmpdir(), 'earwise-chromium-'));
  const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-default-apps', '--mute-audio',
    '--autoplay-policy=user-gesture-required', `--user-data-dir=${profile}`];
  // Chromium's sandbox cannot start as root (CI runs as root).
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.EARWISE_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: flags,
    ignoreDefaultArgs: ['--enable-automation'],
    protocolTimeout: 120000,
  });
  browser.once('disconnected', () => {
    try {
      rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    } catch {
      // Chromium's last writes raced the removal; the folder is a temporary one.
    }
  });
  return browser;
}

// A page on the phone's screen that keeps the console's errors.
export async function phonePage(context) {
  const page = await context.newPage();
  await page.emulate({ viewport: phone, userAgent: (await page.browser().userAgent()).replace('HeadlessChrome', 'Chrome') + ' Mobile' });
  page.errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') page.errors.push(message.text());
    if (process.env.EARWISE_WEB_VERBOSE) console.log(`  page: ${message.text()}`);
  });
  page.on('pageerror', (error) => page.errors.push(String(error)));
  return page;
}

// Waits until the page's app is past loading (or failed), and returns its state.
export async function settled(page, timeout = 30000) {
  await page.waitForFunction(() => window.earwise && window.earwise.state !== 'loading', { timeout, polling: 20 });
  return page.evaluate(() => ({ state: earwise.state, message: earwise.message, firstFrameAt: earwise.firstFrameAt }));
}

export async function scriptDone(page, timeout = 120000) {
  await page.waitForFunction(() => window.earwise && (earwise.script || earwise.state === 'failed'), { timeout, polling: 50 });
  return page.evaluate(() => earwise.script || { passed: false, message: earwise.message });
}

// The page's pixel for a point of the scene's screen is at (x / ratio) CSS
// pixels; touches are given in CSS pixels.
export function cssPoint(x, y) {
  return { x: x / phone.deviceScaleFactor, y: y / phone.deviceScaleFactor };
}

export function timer() {
  const t0 = process.hrtime.bigint();
  return () => Number(process.hrtime.bigint() - t0) / 1e9;
}
