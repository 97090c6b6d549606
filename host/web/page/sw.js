// The web app's service worker: it keeps every file of the app in a cache
// of its version, so the next start needs no network.
//
// A new version (the build changes this file's version and list) is fetched
// in the background while the old one serves; it waits, and the page lets
// it take over only at its next start, before the app runs, so nothing ever
// changes under a lesson. The learner's progress is in IndexedDB, which this
// worker never touches: only its own caches come and go.
'use strict';

const VERSION = '@VERSION@';
// Every file of the app, relative to this worker; './' is the page.
const FILES = ["@FILES@"];
const CACHE = 'earwise-' + VERSION;

self.addEventListener('install', (event) => {
  // Revalidated, not taken from the browser's HTTP cache unchecked: each
  // file is this version's.
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: 'no-cache' })))));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('earwise-') && n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// The page starts and finds this version waiting: it takes over now.
self.addEventListener('message', (event) => {
  if (event.data === 'take-over') self.skipWaiting();
});

const page = new URL('./', self.location).href;

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  // The sync server, the providers and anything not ours go to the network
  // as the page sent them.
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  // The page itself whatever its query (?script= for tests).
  const navigation = request.mode === 'navigate' && (url.href.split('?')[0] === page || url.pathname.endsWith('/index.html'));
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(navigation ? page : request, { ignoreSearch: navigation }))
    .then((hit) => hit || fetch(request)));
});
