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

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function check(condition, message) {
  if (!condition) throw new Error(message);
}

export async function waitFor(page, what, fn, arg, timeout = 15000) {
  try {
    await page.waitForFunction(fn, { timeout, polling: 50 }, arg);
  } catch (error) {
    throw new Error(`${what} did not come within ${timeout / 1000} s`);
  }
}

export const stateIs = (page, className, state, timeout) =>
  waitFor(page, `${className} ${state}`, ([c, s]) => earwise.states(c).split(' ').includes(s), [className, state], timeout);

export async function tap(page, viewPath) {
  const at = await page.evaluate((p) => earwise.point(p), viewPath);
  check(at, `no shown view ${viewPath} to tap`);
  await page.touchscreen.tap(at.x, at.y);
}

// A finger from the view's centre by (dx, dy) CSS pixels, in small moves.
export async function swipe(page, viewPath, dx, dy) {
  const at = await page.evaluate((p) => earwise.point(p), viewPath);
  check(at, `no shown view ${viewPath} to swipe`);
  await page.touchscreen.touchStart(at.x, at.y);
  for (let i = 1; i <= 8; i++) {
    await page.touchscreen.touchMove(at.x + (dx * i) / 8, at.y + (dy * i) / 8);
    await sleep(16);
  }
  await page.touchscreen.touchEnd();
}


// The notes the lessons ask, from the app's log (one line per question).
export function listenToQuestions(page) {
  const asked = [];
  page.on('console', (message) => {
    const text = message.text().trim();
    if (/^[A-G][♯♭]?$/.test(text)) asked.push(text);
  });
  return asked;
}

// Day 0 from the map to its summary, every question answered right by a tap
// on the key of the note the lesson logged.
export async function playDay0(page, asked) {
  await tap(page, 'selectedPanel0');
  await stateIs(page, 'MainManager', 'LessonMode');
  // The demonstration plays the day's notes, then waits for READY.
  await sleep(4500);
  await tap(page, 'ReadyButton');
  // Each question counts down, plays its note (which the lesson logs) and
  // waits for the answer.
  for (let question = 0; question < 20; question++) {
    const before = asked.length;
    try {
      await waitFor(page, 'a question', () => earwise.states('LessonManager').includes('Summary') ||
        earwise.text('Lesson-CountDown-Text') === '?', null, 10000);
    } catch {
      break;
    }
    if ((await page.evaluate(() => earwise.states('LessonManager'))).includes('Summary')) break;
    const deadline = Date.now() + 5000;
    while (asked.length === before && Date.now() < deadline) await sleep(20);
    if (asked.length === before) break;
    await sleep(200);
    const note = asked[asked.length - 1];
    await tap(page, `KeyboardTest/Key-${note.replace('♯', '#')}`);
    await waitFor(page, 'the answer taken', () => earwise.text('Lesson-CountDown-Text') !== '?', null, 5000);
  }
}
