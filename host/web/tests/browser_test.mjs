// The web app in Debian's headless Chromium on a phone's screen (412 x 915
// CSS pixels at a pixel ratio of 2.6, touch): what a person on a phone does,
// by touch and in real time, and the scripted screens against the desktop's
// shots of the same scripts.
//
//   node browser_test.mjs --site SITE --desktop EARWISE --root REPO --out DIR [--only NAME]
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PNG } from 'pngjs';

import { startServer } from '../serve.mjs';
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

test('the sign-in buttons say that sign-in is not available in the browser yet', async () => {
  const context = await browser.createBrowserContext();
  const page = await phonePage(context);
  const script = path.join(out, 'sign-in.script');
  writeFileSync(script, 'wait 0.5\n' + 'drag IntroCarousel -300 0\nwait 1\n'.repeat(4) + 'tap GoogleLoginButton\nwait 0.5\n' +
    'expect-text SignInNotice "Sign-in is not available in the browser yet. Your stars stay safe on this device."\n' +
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
for (const { name, fn } of tests) {
  if (args.only && !name.includes(args.only)) continue;
  const took = timer();
  try {
    await fn();
    passed++;
    console.log(`ok   ${name} (${took().toFixed(1)} s)`);
  } catch (error) {
    failed++;
    console.log(`FAIL ${name} (${took().toFixed(1)} s)\n     ${error.message}`);
  }
}
await browser.close();
served.close();
console.log(`browser tests took ${all().toFixed(1)} s; shots in ${out}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
