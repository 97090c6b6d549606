// The web app's figures beside their goals, in Debian's headless Chromium on
// the phone's screen (scripts/web.sh bench):
//   what a phone downloads before the first frame, and with one instrument;
//   the first frame from navigation on loopback and over an emulated
//   10 Mbit/s link with 40 ms of latency;
//   the page's thread at rest; frame times on the map and in a lesson;
//   the page's memory;
//   installed: the first frame of a second visit with the network off, and
//   the checks a browser makes before it offers to install the app.
//
//   node bench.mjs --site SITE [--loads N]
import { launch, listenToQuestions, parseArgs, phonePage, playDay0, settled, sleep, stateIs, swipe, tap } from './harness.mjs';
import { startServer } from '../serve.mjs';

const args = parseArgs(process.argv.slice(2));
const loads = Number(args.loads || 5);
const served = await startServer({ site: args.site, port: 0 });
const base = `http://127.0.0.1:${served.address().port}/`;
const browser = await launch();

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];
};
const mb = (bytes) => (bytes / 1e6).toFixed(2);
const figure = (name, value, goal) => console.log(`${name.padEnd(58)} ${value.padStart(22)}   goal ${goal}`);

// One load in a fresh context (an empty cache and profile): the bytes on the
// wire of every response, by when they finished, and the first frame.
async function load(network) {
  const context = await browser.createBrowserContext();
  const page = await phonePage(context);
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  if (network) await cdp.send('Network.emulateNetworkConditions', network);
  const finished = [];
  let wallStart = null;
  cdp.on('Network.requestWillBeSent', (e) => {
    if (wallStart === null) wallStart = e.timestamp;
  });
  cdp.on('Network.loadingFinished', (e) => finished.push({ at: (e.timestamp - wallStart) * 1000, bytes: e.encodedDataLength }));
  await page.goto(base);
  const { firstFrameAt } = await settled(page, 60000);
  await page.waitForFunction(() => Object.keys(earwise.packs).length > 0, { timeout: 60000, polling: 50 });
  await sleep(300);
  // Navigation starts a moment before the first request.
  const navigationToRequest = await page.evaluate(() => performance.getEntriesByType('navigation')[0].requestStart);
  const before = finished.filter((f) => f.at + navigationToRequest <= firstFrameAt).reduce((s, f) => s + f.bytes, 0);
  const all = finished.reduce((s, f) => s + f.bytes, 0);
  return { context, page, cdp, firstFrameAt, before, all };
}

const local = [];
for (let i = 0; i < loads; i++) {
  const run = await load(null);
  local.push(run);
  if (i < loads - 1) await run.context.close();
}
const slow = [];
const link = { offline: false, latency: 40, downloadThroughput: 10e6 / 8, uploadThroughput: 10e6 / 8 };
for (let i = 0; i < Math.max(3, Math.ceil(loads / 2)); i++) {
  const run = await load(link);
  slow.push(run.firstFrameAt);
  await run.context.close();
}

// The last loopback load goes on: at rest on the intro, then the map and a
// lesson played by touch.
const { page, cdp } = local[local.length - 1];
await cdp.send('Performance.enable');
const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
await sleep(3000);
const heap = { intro: await page.evaluate(() => earwise.heapUsed()) };
await page.evaluate(() => earwise.frameSpans());
const restStart = await metrics();
const restSeconds = 10;
await sleep(restSeconds * 1000);
const restEnd = await metrics();
const restFrames = (await page.evaluate(() => earwise.frameSpans())).length;
const restShare = (restEnd.TaskDuration - restStart.TaskDuration) / (restEnd.Timestamp - restStart.Timestamp);

await tap(page, 'StartButton');
await stateIs(page, 'MainManager', 'ShowLessonNoteMenu');
await sleep(1500);
await page.evaluate(() => [earwise.frameSpans(), earwise.frameTimes()]);
for (let i = 0; i < 3; i++) {
  await swipe(page, 'maincanvas-content-mid-center', 0, -250);
  await sleep(900);
  await swipe(page, 'maincanvas-content-mid-center', 0, 250);
  await sleep(900);
}
await tap(page, 'ChordModeButton');
await sleep(1500);
await tap(page, 'NoteModeButton');
await sleep(1500);
const mapSpans = await page.evaluate(() => earwise.frameSpans());
const mapDraws = await page.evaluate(() => earwise.frameTimes());
heap.map = await page.evaluate(() => earwise.heapUsed());

const asked = listenToQuestions(page);
await playDay0(page, asked);
await stateIs(page, 'LessonManager', 'Summary', 20000);
await sleep(1500);
const lessonSpans = await page.evaluate(() => earwise.frameSpans());
const lessonDraws = await page.evaluate(() => earwise.frameTimes());
const memory = await metrics();
const wasm = await page.evaluate(() => HEAP8.length);
heap.lesson = await page.evaluate(() => earwise.heapUsed());

console.log(`web app on a 412 x 915 touch screen at pixel ratio 2.6, Debian's headless Chromium ${await browser.version()}`);
figure('transfer before the first frame (gzip, median)', `${mb(median(local.map((r) => r.before)))} MB`, '<= 1.5 MB');
figure('the whole app with one instrument (gzip)', `${mb(median(local.map((r) => r.all)))} MB`, '<= 5 MB');
figure(`first frame from navigation, loopback (median of ${loads})`, `${median(local.map((r) => r.firstFrameAt)).toFixed(0)} ms`, '<= 1000 ms');
figure(`first frame over 10 Mbit/s, 40 ms (median of ${slow.length})`, `${median(slow).toFixed(0)} ms`, '<= 3000 ms');
figure(`the page's thread at rest on the intro (${restFrames} frames in ${restSeconds} s)`, `${(restShare * 100).toFixed(2)} % of a core`, '<= 2 %');
figure(`frame p99 on the map, scrolled and switched (${mapSpans.length} frames)`, `${percentile(mapSpans, 99).toFixed(2)} ms`, '<= 8 ms');
figure('  of it drawing, p99', `${percentile(mapDraws, 99).toFixed(2)} ms`, '');
figure(`frame p99 in day 0's lesson (${lessonSpans.length} frames)`, `${percentile(lessonSpans, 99).toFixed(2)} ms`, '<= 8 ms');
figure('  of it drawing, p99', `${percentile(lessonDraws, 99).toFixed(2)} ms`, '');
figure('page memory: JavaScript heap + WebAssembly memory', `${mb(memory.JSHeapUsedSize + wasm)} MB`, '<= 64 MB');
figure('  of it WebAssembly memory', `${mb(wasm)} MB`, '');
figure('  allocated in it on the intro, the map, after the lesson',
  `${mb(heap.intro)}, ${mb(heap.map)}, ${mb(heap.lesson)} MB`, '');

// --- installed ----------------------------------------------------------------------
// A browser profile of its own (an incognito one installs nothing): the first
// visit leaves the service worker with every file; then the network goes, for
// the page and for the worker, and each reload starts from the worker's cache.
const own = await launch();
const ownContext = own.defaultBrowserContext();
const visit = await phonePage(ownContext);
await visit.goto(base);
await settled(visit, 60000);
await visit.evaluate(() => navigator.serviceWorker.ready);
await visit.waitForFunction(() => !!navigator.serviceWorker.controller, { timeout: 30000, polling: 50 });
const cdpOwn = await visit.createCDPSession();
const { installabilityErrors } = await cdpOwn.send('Page.getInstallabilityErrors');
const appManifest = await cdpOwn.send('Page.getAppManifest');
// The checks by hand, as a browser makes them: a manifest with a name, a
// start page in its scope shown standalone, PNG icons of 192 and 512 pixels
// (and maskable ones) that load and are that size, a service worker in
// control of the start page, and a secure context.
const byHand = await visit.evaluate(async () => {
  const problems = [];
  const link = document.querySelector('link[rel=manifest]');
  const manifestUrl = new URL(link.getAttribute('href'), location.href);
  const m = await (await fetch(manifestUrl)).json();
  if (!m.name || !m.short_name) problems.push('no name or short name');
  const start = new URL(m.start_url, manifestUrl), scope = new URL(m.scope || './', manifestUrl);
  if (!start.href.startsWith(scope.href)) problems.push('the start page is outside the scope');
  if (!['standalone', 'fullscreen', 'minimal-ui'].includes(m.display)) problems.push(`display ${m.display}`);
  if (m.prefer_related_applications) problems.push('prefers another app');
  for (const purpose of ['any', 'maskable']) {
    for (const size of [192, 512]) {
      const icon = m.icons.find((i) => i.purpose === purpose && i.sizes === `${size}x${size}` && i.type === 'image/png');
      if (!icon) { problems.push(`no ${purpose} icon of ${size}`); continue; }
      const bitmap = await createImageBitmap(await (await fetch(new URL(icon.src, manifestUrl))).blob());
      if (bitmap.width !== size || bitmap.height !== size) problems.push(`the ${purpose} icon of ${size} is ${bitmap.width}x${bitmap.height}`);
    }
  }
  const registration = await navigator.serviceWorker.getRegistration(start.href);
  if (!registration || !registration.active || !navigator.serviceWorker.controller) problems.push('no service worker in control');
  if (!isSecureContext) problems.push('not a secure context');
  return problems;
});
await visit.setOfflineMode(true);
for (const target of ownContext.targets()) {
  if (target.type() !== 'service_worker') continue;
  const session = await target.createCDPSession();
  await session.send('Network.enable');
  await session.send('Network.emulateNetworkConditions', { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
}
const offline = [];
for (let i = 0; i < loads; i++) {
  await visit.goto(base);
  const { state, firstFrameAt } = await settled(visit, 60000);
  if (state !== 'live') throw new Error(`the app did not start offline (${state})`);
  offline.push(firstFrameAt);
}
console.log(`installed, in a browser profile of its own:`);
figure(`second visit with the network off, first frame (median of ${loads})`, `${median(offline).toFixed(0)} ms`, '<= 1000 ms');
figure('  the slowest of them', `${Math.max(...offline).toFixed(0)} ms`, '');
figure('installability (DevTools: manifest errors, installability errors)',
  `${appManifest.errors.length}, ${installabilityErrors.length}`, '0, 0');
figure('installability checked by hand (manifest, icons, worker, https)', byHand.length ? byHand.join('; ') : 'passes', 'passes');
await own.close();

await browser.close();
served.close();
