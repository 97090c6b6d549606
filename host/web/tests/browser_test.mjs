// The web app in Debian's headless Chromium on a phone's screen (412 x 915
// CSS pixels at a pixel ratio of 2.6, touch): what a person on a phone does,
// by touch and in real time, and the scripted screens against the desktop's
// shots of the same scripts.
//
// Then the app as a phone keeps it: installed, offline, signed in and synced
// against the real earwise-sync on a throwaway PostgreSQL (sync_stack.mjs).
//
//   node browser_test.mjs --site SITE --desktop EARWISE --root REPO --out DIR [--only NAME]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PNG } from 'pngjs';

import { startServer } from '../serve.mjs';
import { startSyncStack } from './sync_stack.mjs';
import {
  check, launch, listenToQuestions, parseArgs, phone, phonePage, playDay0, scriptDone, settled, sleep, stateIs, swipe, tap,
  timer, waitFor,
} from './harness.mjs';

const args = parseArgs(process.argv.slice(2));
for (const need of ['site', 'desktop', 'root', 'out'])
  if (!args[need]) throw new Error(`browser_test: --${need} is missing`);
const out = path.resolve(args.out);
args.desktop = path.resolve(args.desktop);
rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
const screen = `${Math.round(phone.width * phone.deviceScaleFactor)}x${Math.round(phone.height * phone.deviceScaleFactor)}`;

// --- comparing shots ----------------------------------------------------------------

// Pixels whose channels differ by more than `threshold` out of 255, and the
// largest difference; two shots of different sizes never match.
function difference(a, b, threshold = 24) {
  if (a.width !== b.width || a.height !== b.height)
    return { size: `${a.width}x${a.height} against ${b.width}x${b.height}`, share: 1, largest: 255 };
  let differing = 0;
  let largest = 0;
  for (let i = 0; i < a.data.length; i += 4) {
    const d = Math.max(Math.abs(a.data[i] - b.data[i]), Math.abs(a.data[i + 1] - b.data[i + 1]),
      Math.abs(a.data[i + 2] - b.data[i + 2]));
    largest = Math.max(largest, d);
    if (d > threshold) differing++;
  }
  return { share: differing / (a.width * a.height), largest };
}
const kMostDiffering = 0.001;  // a tenth of a percent of the pixels: rounding at an edge, nothing that shows

function readPng(file) {
  return PNG.sync.read(readFileSync(file));
}

async function savedShot(page, name, file) {
  const base64 = await page.evaluate((n) => earwise.shot(n), name);
  writeFileSync(file, Buffer.from(base64, 'base64'));
  return file;
}

// The desktop's shots of a script at the phone's screen size.
function desktopShots(script, folder) {
  mkdirSync(folder, { recursive: true });
  const profile = mkdtempSync(path.join(os.tmpdir(), 'earwise-desktop-'));
  try {
    execFileSync(args.desktop, ['--headless', '--screen', screen, '--data-dir', profile, '--script', script], {
      cwd: folder, env: { ...process.env, SDL_VIDEODRIVER: 'offscreen', SDL_AUDIODRIVER: 'dummy' }, stdio: 'pipe',
    });
  } finally {
    rmSync(profile, { recursive: true, force: true });
  }
}

// --- the tests ------------------------------------------------------------------------

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
// A test that cannot run on this machine says why instead of failing.
class Skip extends Error {}
const kTestLimitS = 240;  // the longest, signed in and synced, takes well under a minute
let browser;
let base;

test('the intro is swiped by touch and day 0 is played by taps to its summary; a reload keeps its stars',
  async () => {
    const context = await browser.createBrowserContext();
    const page = await phonePage(context);
    const asked = listenToQuestions(page);
    await page.goto(base);
    check((await settled(page)).state === 'live', `the app did not start: ${await page.evaluate(() => earwise.message)}`);
    await stateIs(page, 'IntroManager', 'Carousel');
    const step = (what) => console.log(`    ${what}`);
    step('the intro is showing');
    const pages = [];
    for (let i = 0; i < 4; i++) {
      await sleep(300);
      await page.evaluate((n) => earwise.capture(n), `page-${i}.png`);
      pages.push(await savedShot(page, `page-${i}.png`, path.join(out, `touch-intro-${i + 1}.png`)));
      await swipe(page, 'IntroCarousel', -300 / phone.deviceScaleFactor * 2, 0);
      await sleep(1200);
    }
    await page.evaluate(() => earwise.capture('page-4.png'));
    pages.push(await savedShot(page, 'page-4.png', path.join(out, 'touch-intro-5.png')));
    for (let i = 1; i < pages.length; i++)
      check(difference(readPng(pages[i - 1]), readPng(pages[i])).share > 0.01, `swipe ${i} did not turn the page`);
    step('swiped through the intro');
    await tap(page, 'StartButton');
    await stateIs(page, 'MainManager', 'ShowLessonNoteMenu');
    step('the map is showing');
    await sleep(800);
    // A finger scrolls the map, and back.
    const dayAt = () => page.evaluate(() => earwise.point('selectedPanel0'));
    const resting = await dayAt();
    await swipe(page, 'maincanvas-content-mid-center', 0, -120);
    await sleep(900);
    const scrolled = await dayAt();
    check(!scrolled || Math.abs(scrolled.y - resting.y) > 20, 'a finger on the map did not scroll it');
    await swipe(page, 'maincanvas-content-mid-center', 0, 120);
    await sleep(900);
    step(`the map scrolled by a finger (day 0 from y ${resting.y.toFixed(0)} to ${scrolled ? scrolled.y.toFixed(0) : 'out of sight'})`);
    await playDay0(page, asked);
    await stateIs(page, 'LessonManager', 'Summary', 20000);
    step(`the summary after the notes ${asked.join(' ')}`);
    const headline = await page.evaluate(() => earwise.text('Lesson-Result-Headline'));
    check(headline === 'BRAVO!', `the summary says ${JSON.stringify(headline)} after ${asked.length} notes, not BRAVO!`);
    await sleep(600);
    await tap(page, 'SummaryButton');
    await stateIs(page, 'MainManager', 'ShowLessonNoteMenu');
    await waitFor(page, 'three stars on the map', () => earwise.text('star-count-text') === 'x3', null, 5000);
    const persisted = await page.evaluate(() => earwise.persisted);
    check(persisted > 0, 'the profile was never written to IndexedDB');
    step(`three stars on the map, the profile written ${persisted} times`);
    await page.reload();
    const again = await settled(page).catch(async () => page.evaluate(() => ({
      state: earwise.state, calledRun: Module.calledRun, inUse: Module.earwiseProfileInUse })));
    check(again.state === 'live', `the app did not start again after the reload: ${JSON.stringify(again)}`);
    await stateIs(page, 'MainManager', 'ShowLessonNoteMenu', 20000);
    await waitFor(page, 'the stars kept over the reload', () => earwise.text('star-count-text') === 'x3', null, 5000);
    check(page.errors.length === 0, `the page logged errors: ${page.errors.join(' | ')}`);
    await context.close();
  });

test('a second tab on the profile is refused with the desktop\'s message, and opens once the first is gone',
  async () => {
    const context = await browser.createBrowserContext();
    const first = await phonePage(context);
    await first.goto(base);
    check((await settled(first)).state === 'live', 'the first tab did not start');
    const second = await phonePage(context);
    await second.goto(base);
    const refused = await settled(second);
    check(refused.state === 'refused', `the second tab is ${refused.state}, not refused`);
    const message = 'Earwise is already open with this profile in another tab; use that tab';
    check(refused.message === message, `the second tab says ${JSON.stringify(refused.message)}`);
    const shown = await second.$eval('#notice', (n) => getComputedStyle(n).display !== 'none' && n.textContent);
    check(shown === message, 'the refusal is not shown on the page');
    check((await first.evaluate(() => earwise.state)) === 'live', 'the first tab stopped');
    await first.close();
    await second.reload();
    check((await settled(second)).state === 'live', 'the second tab did not open after the first closed');
    await context.close();
  });

test('the first note tapped starts the sound, and the page\'s audio graph receives it', async () => {
  const context = await browser.createBrowserContext();
  const page = await phonePage(context);
  // Headless Chromium lets any page play sound; a phone's browser does not
  // before a tap. So the page's audio contexts keep the phone's rule here:
  // they start suspended and resume only inside a tap or a key press. Every
  // buffer the app's script processor fills is measured after it is filled.
  await page.evaluateOnNewDocument(() => {
    window.audioSeen = { buffers: 0, loud: 0, peak: 0 };
    const Original = window.AudioContext;
    const make = Original.prototype.createScriptProcessor;
    Original.prototype.createScriptProcessor = function (...sizes) {
      const node = make.apply(this, sizes);
      let handler = null;
      Object.defineProperty(node, 'onaudioprocess', {
        get: () => handler,
        set: (fn) => {
          handler = fn;
          node.addEventListener('audioprocess', (event) => {
            fn.call(node, event);
            let peak = 0;
            for (let c = 0; c < event.outputBuffer.numberOfChannels; c++)
              for (const s of event.outputBuffer.getChannelData(c)) peak = Math.max(peak, Math.abs(s));
            window.audioSeen.buffers++;
            if (peak > 0.01) window.audioSeen.loud++;
            window.audioSeen.peak = Math.max(window.audioSeen.peak, peak);
          });
        },
      });
      return node;
    };
    window.AudioContext = class extends Original {
      constructor(...options) {
        super(...options);
        super.suspend();
      }
      resume() {
        if (!navigator.userActivation.isActive) return Promise.reject(new DOMException('no tap yet', 'NotAllowedError'));
        return super.resume();
      }
    };
  });
  // A script (no gesture, so no sound yet) brings the app to day 0's
  // keyboard, its demonstration already heard; the first real touch then
  // is on a key.
  const script = path.join(out, 'to-the-keys.script');
  writeFileSync(script, 'store-int hadPlayed0 1\nwait 0.5\ntap StartButton\nwait 2\ntap selectedPanel0\nwait 3\n' +
    'expect-state LessonManager ListenToNote\n');
  await page.goto(`${base}?script=${encodeURIComponent('/out/to-the-keys.script')}`);
  const done = await scriptDone(page);
  check(done.passed, `the script failed: ${done.message}`);
  const before = await page.evaluate(() => ({ state: Module.SDL2.audioContext.state, ...window.audioSeen }));
  check(before.state === 'suspended', `the sound ran before any tap (${before.state})`);
  check(before.loud === 0, 'sound came before any tap');
  await tap(page, 'KeyboardIntro/Key-C');
  await waitFor(page, 'the tapped note in the audio graph', () => window.audioSeen.loud > 0, null, 5000);
  const after = await page.evaluate(() => ({ state: Module.SDL2.audioContext.state, ...window.audioSeen }));
  check(after.state === 'running', `the sound did not start (${after.state})`);
  console.log(`    the note: peak ${after.peak.toFixed(3)} in ${after.loud} of ${after.buffers} buffers`);
  await context.close();
});

test('on a site without a sync server the sign-in buttons say so', async () => {
  const context = await browser.createBrowserContext();
  const page = await phonePage(context);
  const script = path.join(out, 'sign-in.script');
  writeFileSync(script, 'wait 0.5\n' + 'drag IntroCarousel -300 0\nwait 1\n'.repeat(4) + 'tap GoogleLoginButton\nwait 0.5\n' +
    'expect-text SignInNotice "No sync server is set up. Your stars stay safe on this device."\n' +
    'wait 3\nexpect-state MainManager ShowLessonNoteMenu\n');
  await page.goto(`${base}?script=${encodeURIComponent('/out/sign-in.script')}`);
  const done = await scriptDone(page);
  check(done.passed, `line ${done.line}: ${done.message}`);
  await context.close();
});

const compared = [
  ['scripts/shots/1-intro.script', ['intro-1.png', 'intro-3.png', 'intro-5.png']],
  ['scripts/lesson-shots/1-day0.script', ['1-map.png', '3-question.png', '5-summary.png']],
];
for (const [script, shots] of compared) {
  test(`${script} shows on the phone what it shows on the desktop (${shots.join(', ')})`, async () => {
    const name = path.basename(script, '.script');
    const desktop = path.join(out, 'desktop', name);
    desktopShots(path.join(args.root, script), desktop);
    const context = await browser.createBrowserContext();
    const page = await phonePage(context);
    await page.goto(`${base}?script=${encodeURIComponent('/' + script)}`);
    const done = await scriptDone(page);
    check(done.passed, `the script failed on the web at line ${done.line}: ${done.message}`);
    const web = path.join(out, 'web', name);
    mkdirSync(web, { recursive: true });
    for (const shot of shots) {
      const d = difference(readPng(await savedShot(page, shot, path.join(web, shot))), readPng(path.join(desktop, shot)));
      console.log(`    ${shot}: ${(d.share * 100).toFixed(3)} % of the pixels differ, by ${d.largest} at most`);
      check(!d.size, `${shot} is ${d.size}`);
      check(d.share <= kMostDiffering, `${shot} differs from the desktop's in ${(d.share * 100).toFixed(2)} % of its pixels`);
    }
    await context.close();
  });
}

// --- installed, offline, signed in and synced ---------------------------------------------

// The network of a browser profile cut or given back as DevTools does it:
// for the page and for the service worker, which fetches on its own.
async function network(context, page, online) {
  const conditions = { offline: !online, latency: 0, downloadThroughput: -1, uploadThroughput: -1 };
  await page.setOfflineMode(!online);
  for (const target of context.targets()) {
    if (target.type() !== 'service_worker') continue;
    const session = await target.createCDPSession();
    await session.send('Network.enable');
    await session.send('Network.emulateNetworkConditions', conditions);
    await session.detach();
  }
}

// The service worker has cached every file and controls the page.
async function installed(page) {
  await page.evaluate(() => navigator.serviceWorker.ready);
  await waitFor(page, 'the service worker in control', () => !!navigator.serviceWorker.controller, null, 20000);
  return page.evaluate(async () => {
    const name = (await caches.keys()).find((n) => n.startsWith('earwise-'));
    return name ? (await (await caches.open(name)).keys()).length : 0;
  });
}

function siteFiles() {
  const worker = readFileSync(path.join(args.site, 'sw.js'), 'utf8');
  return JSON.parse(worker.match(/const FILES = (\[.*\]);/)[1]);
}

// What the browser checks before it offers to install a page, through the
// DevTools protocol: the manifest as it read it and the installability errors.
async function installability(page) {
  const cdp = await page.createCDPSession();
  const manifest = await cdp.send('Page.getAppManifest');
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  await cdp.detach();
  return { manifest, errors: installabilityErrors.map((e) => e.errorId + (e.errorArguments || []).map((a) => ` ${a.name}=${a.value}`).join('')) };
}

// Errors a page offline may log that are the network's, not the app's.
const offlineNoise = (line) => /ERR_INTERNET_DISCONNECTED|Failed to fetch|net::ERR_/.test(line);

test('installed: the first visit keeps every file; with the network off a reload starts the app, day 0 is played and its stars stay',
  async () => {
    // A browser's own profile: an incognito one can install nothing.
    const own = await launchMore();
    const context = own.defaultBrowserContext();
    const page = await phonePage(context);
    const step = (what) => console.log(`    ${what}`);
    await page.goto(base);
    check((await settled(page)).state === 'live', 'the app did not start');
    const cached = await installed(page);
    const files = siteFiles();
    check(cached === files.length, `the service worker kept ${cached} of the ${files.length} files`);
    step(`the service worker keeps all ${files.length} files`);
    const { manifest, errors } = await installability(page);
    check(manifest.errors.length === 0, `the manifest has errors: ${JSON.stringify(manifest.errors)}`);
    check(errors.length === 0, `the browser would not offer to install it: ${errors.join(', ')}`);
    step('the browser finds it installable');

    await network(context, page, false);
    const day0 = readFileSync(path.join(args.root, 'scripts/lesson-shots/1-day0.script'), 'utf8');
    await page.goto(`${base}?script=${encodeURIComponent('data:text/plain;charset=utf-8,' + encodeURIComponent(day0))}`);
    const done = await scriptDone(page);
    check(done.passed, `day 0 did not play offline: line ${done.line}: ${done.message}`);
    step('offline, the app started and day 0 was played to BRAVO!');
    await page.goto(base);
    check((await settled(page)).state === 'live', 'the app did not start again offline');
    await stateIs(page, 'MainManager', 'ShowLessonNoteMenu', 20000);
    await waitFor(page, 'the stars kept', () => earwise.text('star-count-text') === 'x3', null, 5000);
    step('a reload offline keeps the three stars');

    // The browser may clear a profile it was not asked to keep: the
    // statistics screen says so where it offers to sign in.
    const kept = await page.evaluate(() => earwise.storageKept);
    await tap(page, 'MenuButton');
    await sleep(800);
    await tap(page, 'StatisticsButton');
    await stateIs(page, 'ProfileManager', 'NoteProfileMode', 10000);
    const note = await page.evaluate(() => earwise.point('StorageNote') !== null);
    await sleep(600);
    await page.evaluate(() => earwise.capture('statistics.png'));
    await savedShot(page, 'statistics.png', path.join(out, 'offline-statistics.png'));
    check(note === !kept, `the storage note is ${note ? 'shown' : 'hidden'} although the browser ${kept ? 'keeps' : 'may clear'} the storage`);
    step(`the browser ${kept ? 'keeps the storage' : 'did not promise to keep the storage, and the statistics screen says so'}`);
    await network(context, page, true);
    const errorsSeen = page.errors.filter((line) => !offlineNoise(line));
    check(errorsSeen.length === 0, `the page logged errors: ${errorsSeen.join(' | ')}`);
    await own.close();
  });

test('a new version comes in the background, waits while a lesson runs, and takes over at the next start with the stars kept',
  async () => {
    // The site as a new build would serve it: the same files, a worker of
    // another version (its version is the hash of them all).
    const files = {};
    const server = await startServer({ site: args.site, port: 0, files });
    const url = `http://127.0.0.1:${server.address().port}/`;
    const context = await browser.createBrowserContext();
    const page = await phonePage(context);
    const step = (what) => console.log(`    ${what}`);
    const day0 = readFileSync(path.join(args.root, 'scripts/lesson-shots/1-day0.script'), 'utf8');
    await page.goto(`${url}?script=${encodeURIComponent('data:text/plain;charset=utf-8,' + encodeURIComponent(day0))}`);
    check((await scriptDone(page)).passed, 'day 0 did not play');
    await installed(page);
    const cachesNow = () => page.evaluate(() => caches.keys());
    const [first] = await cachesNow();
    await tap(page, 'selectedPanel0');
    await stateIs(page, 'MainManager', 'LessonMode');
    const started = await page.evaluate(() => earwise.firstFrameAt);

    const worker = readFileSync(path.join(args.site, 'sw.js'), 'utf8');
    files['/sw.js'] = worker.replace(/const VERSION = '([0-9a-f]+)'/, "const VERSION = '$1next'");
    await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
    await waitFor(page, 'the new version waiting', () => navigator.serviceWorker.getRegistration().then((r) => !!r.waiting),
      null, 30000);
    await sleep(1000);
    const during = await page.evaluate(() => ({ home: earwise.states('MainManager'), at: earwise.firstFrameAt }));
    check(during.home.includes('LessonMode') && during.at === started, 'the new version broke into the lesson');
    check((await cachesNow()).includes(first), 'the running version lost its files');
    step('the new version came and waits; the lesson goes on with the files it started with');

    await page.goto(url);
    check((await settled(page)).state === 'live', 'the app did not start with the new version');
    await waitFor(page, 'the new version in control', () => caches.keys().then((k) => k.length === 1 && k[0].endsWith('next')),
      null, 20000);
    await stateIs(page, 'MainManager', 'ShowLessonNoteMenu', 20000);
    await waitFor(page, 'the stars kept', () => earwise.text('star-count-text') === 'x3', null, 5000);
    step('at the next start the new version took over, its old files gone and the three stars kept');
    check(page.errors.length === 0, `the page logged errors: ${page.errors.join(' | ')}`);
    await context.close();
    server.close();
  });

test('a hidden page pauses the lesson and its sound and has written everything back; shown again it goes on, and a phone turned keeps the lesson',
  async () => {
    const context = await browser.createBrowserContext();
    const page = await phonePage(context);
    await page.goto(base);
    check((await settled(page)).state === 'live', 'the app did not start');
    await tap(page, 'StartButton');
    await stateIs(page, 'MainManager', 'ShowLessonNoteMenu');
    await sleep(800);
    await tap(page, 'selectedPanel0');
    await stateIs(page, 'MainManager', 'LessonMode');
    await sleep(4500);
    await tap(page, 'ReadyButton');
    await waitFor(page, 'a question', () => earwise.text('Lesson-CountDown-Text') === '?', null, 10000);
    const before = await page.evaluate(() => ({ persisted: earwise.persisted, states: earwise.states('LessonManager'),
      sound: Module.SDL2.audioContext.state }));
    // Another app in front, as a locked phone or a switch of apps does.
    const cover = await context.newPage();
    await cover.bringToFront();
    await waitFor(page, 'the page hidden and paused', () => document.hidden && earwise.paused, null, 5000);
    await page.evaluate(() => earwise.frameSpans());
    await sleep(6000);
    const hidden = await page.evaluate(() => ({ frames: earwise.frameSpans().length, states: earwise.states('LessonManager'),
      persisted: earwise.persisted, sound: Module.SDL2.audioContext.state }));
    check(hidden.frames === 0, `the hidden page ran ${hidden.frames} frames`);
    check(hidden.sound !== 'running', `the sound went on while hidden (${hidden.sound})`);
    check(hidden.persisted > before.persisted, 'the hidden page did not write the profile back');
    check(hidden.states === before.states, `the lesson moved on while hidden: ${before.states} -> ${hidden.states}`);
    // Six seconds hidden would have timed the question out: shown again, it is still asked.
    await page.bringToFront();
    await cover.close();
    await waitFor(page, 'the page going on', () => !document.hidden && !earwise.paused, null, 5000);
    await sleep(300);
    const shown = await page.evaluate(() => ({ text: earwise.text('Lesson-CountDown-Text'), sound: Module.SDL2.audioContext.state }));
    check(shown.text === '?', `the question is gone after the pause (${shown.text})`);
    check(shown.sound === before.sound, `the sound is ${shown.sound} after the pause, ${before.sound} before`);
    console.log(`    hidden for 6 s: no frames, sound ${hidden.sound}, the profile written back; shown again the question waits and the sound is ${shown.sound}`);
    const still = hidden;

    // Turned to landscape: the same lesson, letterboxed in the start's shape.
    const portrait = await page.evaluate(() => earwise.point('Lesson-CountDown-Text'));
    await page.setViewport({ ...phone, width: phone.height, height: phone.width });
    await sleep(800);
    const turned = await page.evaluate(() => ({ states: earwise.states('LessonManager'), at: earwise.point('Lesson-CountDown-Text'),
      home: earwise.states('MainManager') }));
    check(turned.states === still.states && turned.home.includes('LessonMode'), `turning the phone changed the lesson: ${turned.states}`);
    await page.evaluate(() => earwise.capture('landscape.png'));
    const shot = readPng(await savedShot(page, 'landscape.png', path.join(out, 'landscape.png')));
    const ratio = shot.width / shot.height;
    const startRatio = phone.width / phone.height;
    check(Math.abs(ratio - startRatio) < 0.01, `the landscape frame is ${shot.width}x${shot.height}, not the start's shape`);
    // The start's shape fitted into the turned screen, centred: a point of the
    // lesson is where that fit puts it.
    const fit = phone.width / phone.height;
    const expected = (phone.height - phone.width * fit) / 2 + portrait.x * fit;
    check(turned.at && Math.abs(turned.at.x - expected) < 2 && Math.abs(turned.at.y - portrait.y * fit) < 2,
      `the lesson is not where the letterboxed fit puts it: ${JSON.stringify(turned.at)}, not x ${expected.toFixed(1)}`);
    console.log(`    turned: the lesson goes on in a ${shot.width}x${shot.height} frame between bars (the countdown from x ${portrait.x.toFixed(0)} to ${turned.at.x.toFixed(0)})`);
    await page.setViewport(phone);
    check(page.errors.length === 0, `the page logged errors: ${page.errors.join(' | ')}`);
    await context.close();
  });

// Browsers beside the shared one, each with a profile of its own; those a
// failed test leaves open are closed at the end.
const more = [];
async function launchMore() {
  const b = await launch();
  more.push(b);
  return b;
}

let stack = null;
let syncBase = null;
async function syncStack() {
  if (stack) return stack;
  // The app is served on a port of its own with the stack's settings, so
  // that the server answers its origin and no other.
  const served = await startServer({ site: args.site, port: 0 });
  const origin = `http://127.0.0.1:${served.address().port}`;
  served.close();
  const port = Number(origin.split(':')[2]);
  // PostgreSQL comes with scripts/setup.sh; a machine without it cannot run
  // the server, which is the one thing these tests have no stand-in for.
  if (!existsSync('/usr/lib/postgresql') && !process.env.PG_BINDIR)
    throw new Skip('no PostgreSQL on this machine (scripts/setup.sh installs it), so earwise-sync cannot run');
  stack = await startSyncStack({ root: args.root, build: path.dirname(path.dirname(args.desktop)), appOrigin: origin });
  stack.site = await startServer({ site: args.site, port, files: { '/cloud.conf': stack.cloudConf } });
  syncBase = origin + '/';
  console.log(`    earwise-sync, PostgreSQL and the stand-in provider started in ${stack.startedIn.toFixed(1)} s`);
  return stack;
}

async function signInOnTheIntro(page) {
  await stateIs(page, 'IntroManager', 'Carousel');
  for (let i = 0; i < 4; i++) {
    await swipe(page, 'IntroCarousel', -300 / phone.deviceScaleFactor * 2, 0);
    await sleep(1100);
  }
  await tap(page, 'GoogleLoginButton');
}

async function answerTheProviderPage(page, user, name) {
  await page.waitForSelector('#user', { timeout: 15000 });
  await page.type('#user', user);
  await page.type('#name', name);
  await Promise.all([page.waitForNavigation({ timeout: 15000 }).catch(() => {}), page.click('#allow')]);
}

async function nodeBecomes(what, fn, ms) {
  const deadline = Date.now() + ms;
  let last;
  while (Date.now() < deadline) {
    last = await fn();
    if (last) return last;
    await sleep(100);
  }
  throw new Error(`${what} did not come within ${ms / 1000} s`);
}

test('signed in through the provider\'s page, a lesson played offline reaches earwise-sync once the network is back, and a second profile signed in gets the stars by the merge rules',
  async () => {
    const sync = await syncStack();
    const step = (what) => console.log(`    ${what}`);
    const learner = `learner-${process.pid}-${Date.now()}`;
    const context = await browser.createBrowserContext();
    const page = await phonePage(context);
    const asked = listenToQuestions(page);
    await page.goto(syncBase);
    check((await settled(page)).state === 'live', 'the app did not start');
    await installed(page);
    await signInOnTheIntro(page);
    const target = await context.waitForTarget((t) => t.url().startsWith(sync.pages.url + '/authorize'), { timeout: 15000 });
    const popup = await target.page();
    await answerTheProviderPage(popup, learner, 'Ada');
    await waitFor(page, 'the sign-in', () => earwise.signedIn(), null, 20000);
    await stateIs(page, 'MainManager', 'ShowLessonNoteMenu', 15000);
    check(sync.pages.exchanges === 1, `the code was exchanged ${sync.pages.exchanges} times`);
    check(sync.pages.fromBrowser === 0 && sync.pages.withoutSecret === 0,
      `the page called the token endpoint itself (${sync.pages.fromBrowser} calls, ${sync.pages.withoutSecret} without the secret)`);
    check(await sync.node(learner, 'scoredata') === null, 'a first sign-in with nothing in the cloud wrote something');
    step(`signed in through the provider's page in a popup, as ${learner}; earwise-sync exchanged the code with the client secret`);

    await network(context, page, false);
    await playDay0(page, asked);
    await stateIs(page, 'LessonManager', 'Summary', 20000);
    await sleep(600);
    await tap(page, 'SummaryButton');
    await waitFor(page, 'three stars on the map', () => earwise.text('star-count-text') === 'x3', null, 5000);
    await sleep(1000);
    check(await sync.node(learner, 'scoredata') === null, 'a write got through while offline');
    step('offline: day 0 played, three stars on the map, nothing has reached the server');
    await network(context, page, true);
    const stored = await nodeBecomes('the stars at earwise-sync', async () => {
      const text = await sync.node(learner, 'scoredata');
      return text && JSON.parse(text).score[0] === 3 ? JSON.parse(text) : null;
    }, 15000);
    check(await sync.node(learner, 'profiledata'), 'the statistics did not reach the server');
    step(`the network back, the held writes went by themselves: scoredata has day 0 at ${stored.score[0]} stars, open to day ${stored.currentUnlock}`);

    // Another origin's page may not read the server's answers; this one may.
    const own = await page.evaluate((url) => fetch(url + '/healthz').then((r) => r.status, () => 'blocked'), sync.syncUrl);
    const stranger = await context.newPage();
    await stranger.goto(sync.pages.url + '/nothing').catch(() => {});
    const foreign = await stranger.evaluate((url) => Promise.all([
      fetch(url + '/healthz').then((r) => r.status, () => 'blocked'),
      fetch(url + '/v1/data/scoredata/someone', { headers: { Authorization: 'Bearer x' } }).then((r) => r.status, () => 'blocked'),
    ]), sync.syncUrl);
    await stranger.close();
    check(own === 200, `the app's own page could not read the server (${own})`);
    check(foreign[0] === 'blocked' && foreign[1] === 'blocked', `a page of another origin read the server: ${foreign}`);
    step('the server answers the app\'s origin and no other page (its reads and its preflights are refused)');
    const errorsSeen = page.errors.filter((line) => !offlineNoise(line));
    check(errorsSeen.length === 0, `the page logged errors: ${errorsSeen.join(' | ')}`);

    // A second browser profile, signed in as the same learner in its own
    // tab (the way an app on a home screen does it): the cloud's record is
    // further on, so it wins, and the stars show on the map.
    const other = await launchMore();
    {
      const context2 = await other.createBrowserContext();
      const page2 = await phonePage(context2);
      await page2.goto(syncBase);
      check((await settled(page2)).state === 'live', 'the second profile did not start');
      await page2.evaluate(() => { earwise.signInBy = 'redirect'; });
      await signInOnTheIntro(page2);
      await answerTheProviderPage(page2, learner, 'Ada');
      check((await settled(page2)).state === 'live', 'the second profile did not start again after the sign-in');
      await waitFor(page2, 'the sign-in on the second profile', () => earwise.signedIn(), null, 20000);
      await stateIs(page2, 'MainManager', 'ShowLessonNoteMenu', 15000);
      await waitFor(page2, 'the stars from the cloud', () => earwise.text('star-count-text') === 'x3', null, 10000);
      check(sync.pages.exchanges === 2 && sync.pages.fromBrowser === 0,
        `the codes were exchanged ${sync.pages.exchanges} times (${sync.pages.fromBrowser} by a browser)`);
      step('a second profile signed in by a redirect of its tab, and the merge gave it the three stars');
      check(page2.errors.length === 0, `the second profile logged errors: ${page2.errors.join(' | ')}`);
    }
    await other.close();
    await context.close();
  });

// --- running them ----------------------------------------------------------------------

const all = timer();
// The site, the repository's scripts under /scripts/ and the tests' own
// files (the script above) under /out/.
const served = await startServer({ site: args.site, port: 0,
  mounts: [{ prefix: '/scripts/', dir: path.join(args.root, 'scripts') }, { prefix: '/out/', dir: out }] });
base = `http://127.0.0.1:${served.address().port}/`;
browser = await launch();
let passed = 0;
let failed = 0;
let skipped = 0;
for (const { name, fn } of tests) {
  if (args.only && !name.includes(args.only)) continue;
  const took = timer();
  let bound;
  try {
    // A test that hangs (a browser that stops answering, a server that never
    // comes) fails in bounded time, and the rest still run.
    await Promise.race([fn(), new Promise((resolve, reject) => {
      bound = setTimeout(() => reject(new Error(`it took longer than ${kTestLimitS} s`)), kTestLimitS * 1000);
    })]);
    passed++;
    console.log(`ok   ${name} (${took().toFixed(1)} s)`);
  } catch (error) {
    if (error instanceof Skip) {
      skipped++;
      console.log(`SKIP ${name}\n     ${error.message}`);
    } else {
      failed++;
      console.log(`FAIL ${name} (${took().toFixed(1)} s)\n     ${error.message}`);
    }
  } finally {
    clearTimeout(bound);
  }
}
await browser.close();
for (const b of more) if (b.connected) await b.close();
served.close();
if (stack) {
  stack.site.close();
  await stack.stop();
}
console.log(`browser tests took ${all().toFixed(1)} s; shots in ${out}`);
console.log(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}`);
process.exit(failed ? 1 : 0);
