// The page around the web app's module: it keeps one tab per profile, keeps
// the profile in IndexedDB, fetches the instrument samples, starts the sound
// on the first tap and drives the frames; it pauses the app while hidden,
// installs the service worker that keeps the app for offline starts, asks
// the browser to keep the profile, and does the network and the sign-in
// pages for the app's cloud clients. window.earwise tells tests and the
// benchmark how the app is doing.
'use strict';

(function () {
  var params = new URLSearchParams(location.search);
  var notice = document.getElementById('notice');
  var canvas = document.getElementById('canvas');
  var shots = '/shots';
  var earwise = window.earwise = {
    state: 'loading',      // loading, live, script, refused, failed, closed
    message: '',
    firstFrameAt: null,    // ms since navigation
    script: null,          // the outcome of ?script=
    persisted: 0,          // writes of the profile to IndexedDB
    packs: {},             // sample pack -> ms since navigation when it came
    paused: false,         // hidden: no frames, no sound
    storageKept: null,     // whether the browser keeps the profile's storage
    worker: null,          // the service worker: registered, failed, none
    signInBy: null,        // 'popup' or 'redirect'; null: by the display mode
    shot: function (name) {
      var bytes = FS.readFile(shots + '/' + name);
      var text = '';
      for (var i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(text);
    },
    shots: function () { try { return FS.readdir(shots).filter(function (n) { return n[0] !== '.'; }); } catch (e) { return []; } },
    frameTimes: function () {
      var text = UTF8ToString(Module._earwise_frame_times());
      return text ? text.split(',').map(Number) : [];
    },
    heapUsed: function () { return Module._earwise_heap_used(); },
    signedIn: function () { return Module._earwise_signed_in() === 1; },
    packsWaiting: function () { return UTF8ToString(Module._earwise_packs_waiting()); },
    // What a test sees of the app (see earwise_states and the rest in the module).
    states: function (className) { return Module.ccall('earwise_states', 'string', ['string'], [className]); },
    text: function (path) { return Module.ccall('earwise_text', 'string', ['string'], [path]); },
    point: function (path) {
      var at = Module.ccall('earwise_view_point', 'string', ['string'], [path]);
      return at ? { x: Number(at.split(' ')[0]), y: Number(at.split(' ')[1]) } : null;
    },
    capture: function (name) { return Module.ccall('earwise_shot', 'number', ['string'], [name]) === 1; },
    // How long each frame of the loop took on the page's thread, in ms,
    // since the last call (for the benchmark).
    frameSpans: function () { return spent.splice(0); },
    wake: function () { wake(); }
  };

  function say(state, text) {
    earwise.state = state;
    earwise.message = text;
    notice.textContent = text;
    notice.style.display = text ? 'block' : 'none';
  }

  // --- one tab per profile ------------------------------------------------------
  // A Web Lock held for as long as the page lives; without Web Locks (a page
  // that is not a secure context, such as one offered over a plain LAN
  // address) the tabs ask each other over a broadcast channel.
  function takeProfile() {
    if (navigator.locks && navigator.locks.request) {
      return new Promise(function (resolve) {
        navigator.locks.request('earwise-profile', { ifAvailable: true }, function (lock) {
          resolve(!!lock);
          return lock ? new Promise(function () {}) : null;
        });
      });
    }
    if (!window.BroadcastChannel) return Promise.resolve(true);
    return new Promise(function (resolve) {
      var channel = new BroadcastChannel('earwise-profile');
      var taken = false;
      channel.onmessage = function (event) {
        if (event.data === 'open?' && taken) channel.postMessage('open');
        if (event.data === 'open' && !taken) { channel.close(); resolve(false); resolve = null; }
      };
      channel.postMessage('open?');
      setTimeout(function () { if (resolve) { taken = true; resolve(true); } }, 250);
    });
  }

  // --- the profile in IndexedDB -------------------------------------------------
  // `done` (optional) is called once everything written so far is there.
  var syncing = false, again = false, waiting = [], waitingNext = [];
  function persist(done) {
    if (syncing) {
      again = true;
      if (done) waitingNext.push(done);
      return;
    }
    syncing = true;
    if (done) waiting.push(done);
    FS.syncfs(false, function (error) {
      syncing = false;
      if (error) console.error('earwise: the profile could not be written to IndexedDB', error);
      else earwise.persisted++;
      waiting.splice(0).forEach(function (f) { f(); });
      if (again) {
        again = false;
        waiting = waitingNext.splice(0);
        persist();
      }
    });
  }

  // --- sample packs ---------------------------------------------------------------
  // A pack is its clips one after the other, in the order and sizes that
  // Audio/packs.txt lists ("pack path bytes" lines).
  // Asked for while the app starts, they wait for the first frame: the
  // screen comes first.
  var packsAfterFirstFrame = [];
  function fetchPack(pack) {
    if (earwise.firstFrameAt === null) { packsAfterFirstFrame.push(pack); return; }
    var list = FS.readFile('/resources/Audio/packs.txt', { encoding: 'utf8' }).split('\n')
      .map(function (line) { return line.trim().split(/\s+/); })
      .filter(function (f) { return f.length === 3 && f[0] === pack; });
    fetch('audio/' + pack + '.pack').then(function (response) {
      if (!response.ok) throw new Error(response.status + ' ' + response.statusText);
      return response.arrayBuffer();
    }).then(function (buffer) {
      var bytes = new Uint8Array(buffer), at = 0;
      list.forEach(function (f) {
        var file = '/resources/' + f[1];
        FS.mkdirTree(file.substring(0, file.lastIndexOf('/')));
        FS.writeFile(file, bytes.subarray(at, at + Number(f[2])));
        at += Number(f[2]);
      });
      earwise.packs[pack] = performance.now();
      Module.ccall('earwise_pack_arrived', null, ['string', 'number'], [pack, performance.now()]);
      wake();
    }).catch(function (error) {
      console.error('earwise: the ' + pack + ' samples could not be fetched', error);
    });
  }

  // --- the loop -------------------------------------------------------------------
  // A frame per animation frame while the app has work; otherwise the page
  // waits for the app's next deadline or for input, and draws nothing.
  var frameRequested = false, timer = 0, running = false, spent = [];
  function frame(now) {
    frameRequested = false;
    if (!running) return;  // hidden since it was asked for
    var start = performance.now();
    var rest = Module._earwise_frame(now);
    if (spent.length < 100000) spent.push(performance.now() - start);
    if (rest < 0) {
      running = false;
      say('closed', 'Earwise is closed. Reload the page to start it again.');
      return;
    }
    if (rest <= 1 / 60) request();
    else timer = setTimeout(function () { timer = 0; request(); }, Math.min(rest, 3600) * 1000);
  }
  function request() {
    if (frameRequested || !running) return;
    frameRequested = true;
    requestAnimationFrame(frame);
  }
  function wake() {
    if (!running) return;
    if (timer) { clearTimeout(timer); timer = 0; }
    request();
  }
  ['pointerdown', 'pointermove', 'pointerup', 'touchstart', 'touchmove', 'touchend', 'keydown', 'wheel']
    .forEach(function (type) { window.addEventListener(type, wake, { passive: true, capture: true }); });
  window.addEventListener('resize', wake);

  // --- hidden and shown -------------------------------------------------------------
  // A hidden page (the phone locked, another app in front) runs no frames
  // and plays no sound, and has written everything back; shown again it goes
  // on where it was, the hidden time not counted.
  var soundOnShow = false;
  function pause(done) {
    if (earwise.state !== 'live' || earwise.paused) {
      if (earwise.state === 'live') persist(done);
      else if (done) done();
      return;
    }
    earwise.paused = true;
    running = false;
    if (timer) { clearTimeout(timer); timer = 0; }
    Module._earwise_pause();
    var context = Module.SDL2 && Module.SDL2.audioContext;
    soundOnShow = !!context && context.state === 'running';
    if (soundOnShow) context.suspend();
    persist(done);
  }
  function resume() {
    if (!earwise.paused || document.hidden) return;
    earwise.paused = false;
    Module._earwise_resume();
    var context = Module.SDL2 && Module.SDL2.audioContext;
    // The sound that played goes on (a browser that wants a tap for it gets
    // it with the next one).
    if (context && soundOnShow) context.resume().catch(function () {});
    running = true;
    request();
  }
  document.addEventListener('visibilitychange', function () {
    if (document.hidden) pause(); else resume();
  });
  window.addEventListener('pagehide', function () { pause(); });
  document.addEventListener('freeze', function () { pause(); });
  window.addEventListener('pageshow', function () { resume(); });
  document.addEventListener('resume', function () { resume(); });

  // Writes made offline go as soon as the network is back.
  window.addEventListener('online', function () {
    if (earwise.state !== 'live' && earwise.state !== 'script') return;
    Module._earwise_online();
    wake();
  });

  // The browser lets sound start only from a tap or a key; SDL made the
  // audio context at the start, suspended, and it is resumed on the first
  // one (on its release, which is what counts as a tap).
  function resumeSound() {
    var context = Module.SDL2 && Module.SDL2.audioContext;
    if (context && context.state === 'suspended' && !earwise.paused) context.resume();
  }
  ['pointerup', 'touchend', 'mousedown', 'keydown', 'click'].forEach(function (type) {
    window.addEventListener(type, resumeSound, { passive: true, capture: true });
  });

  // No long-press menu, no double-tap zoom, no page scroll under the finger.
  ['gesturestart', 'dblclick', 'contextmenu'].forEach(function (type) {
    document.addEventListener(type, function (event) { event.preventDefault(); });
  });
  document.addEventListener('touchmove', function (event) { event.preventDefault(); }, { passive: false });

  // --- the network of sign-in and sync ----------------------------------------------
  // The app's cloud clients (host/web/src/web_cloud.cpp) send their requests
  // here and get the answers back by number. Nothing is sent with cookies or
  // a referrer, nothing is cached, and a redirect is an error, as the
  // desktop's client follows none.
  function handBack(id, status, bytes, retryAfter, error) {
    var at = Module._malloc(bytes.length + 1);
    HEAPU8.set(bytes, at);
    HEAPU8[at + bytes.length] = 0;
    Module.ccall('earwise_fetch_done', null, ['number', 'number', 'number', 'number', 'number', 'string'],
      [id, status, at, bytes.length, retryAfter, error]);
    Module._free(at);
    wake();
  }
  function earwiseFetch(id, method, url, headers, form, body, timeoutMs, maxBytes) {
    var controller = new AbortController();
    var timeout = setTimeout(function () { controller.abort(); }, timeoutMs);
    var init = {
      method: method, headers: JSON.parse(headers), mode: 'cors', credentials: 'omit', cache: 'no-store',
      redirect: 'error', referrerPolicy: 'no-referrer', signal: controller.signal
    };
    if (form !== null) init.body = new URLSearchParams(JSON.parse(form));
    else if (body !== null) init.body = body;
    var status = 0, retryAfter = -1;
    fetch(url, init).then(function (response) {
      status = response.status;
      var after = response.headers.get('Retry-After');
      if (after && /^\d{1,6}$/.test(after)) retryAfter = Number(after);
      return response.arrayBuffer();
    }).then(function (buffer) {
      if (buffer.byteLength > maxBytes) throw new Error('the answer is too long');
      clearTimeout(timeout);
      handBack(id, status, new Uint8Array(buffer), retryAfter, '');
    }).catch(function (error) {
      clearTimeout(timeout);
      handBack(id, 0, new Uint8Array(0), -1, String(error && error.name || error));
    });
  }

  // --- the sign-in page -------------------------------------------------------------
  // The provider's page in a popup, or in this tab where popups do not come
  // back (an app on the home screen) or are blocked. Its answer comes back
  // to signin.html, which hands it over on a broadcast channel (a popup) or
  // keeps it for the next start of this tab.
  var signIn = null;  // { attempt, popup }
  var answers = window.BroadcastChannel ? new BroadcastChannel('earwise-signin') : null;
  if (answers) answers.onmessage = function (event) {
    if (!signIn || !event.data || typeof event.data !== 'object') return;
    Module.ccall('earwise_sign_in_answer', null, ['number', 'string'], [signIn.attempt, JSON.stringify(event.data)]);
    wake();
  };
  function challenge(verifier) {
    return crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier)).then(function (digest) {
      var text = '';
      new Uint8Array(digest).forEach(function (b) { text += String.fromCharCode(b); });
      return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
    });
  }
  function earwiseAuthorize(attempt, base, params, verifier, pending) {
    var by = earwise.signInBy || (matchMedia('(display-mode: standalone)').matches ? 'redirect' : 'popup');
    // Opened at once, while the tap that asked for it still counts.
    var popup = by === 'popup' ? window.open('', 'earwise-signin', 'popup,width=480,height=680') : null;
    challenge(verifier).then(function (code) {
      var url = new URL(base);
      var fields = JSON.parse(params);
      Object.keys(fields).forEach(function (name) { url.searchParams.set(name, fields[name]); });
      url.searchParams.set('code_challenge', code);
      url.searchParams.set('code_challenge_method', 'S256');
      if (popup) {
        signIn = { attempt: attempt, popup: popup };
        popup.location.href = url.href;
        return;
      }
      // This tab goes: what the attempt needs to finish stays with this tab
      // only, and the profile is written back first.
      signIn = { attempt: attempt, popup: null };
      sessionStorage.setItem('earwise-signin-pending', pending);
      pause(function () { location.assign(url.href); });
    }).catch(function (error) {
      console.log('earwise: the sign-in page could not be opened: ' + error);
      Module.ccall('earwise_sign_in_answer', null, ['number', 'string'], [attempt, JSON.stringify({ error: 'no page' })]);
    });
  }
  function earwiseEndSignIn() {
    if (signIn && signIn.popup) try { signIn.popup.close(); } catch (e) { /* gone already */ }
    signIn = null;
  }
  // Facebook's page for its device login, beside the app.
  function earwiseOpen(url) { window.open(url, '_blank', 'noopener'); }

  // The player's picture, decoded by the browser and written as a PNG.
  function earwisePicture(id, url, path, maxBytes, maxSide) {
    fetch(url, { mode: 'cors', credentials: 'omit', cache: 'no-store', redirect: 'error', referrerPolicy: 'no-referrer' })
      .then(function (response) {
        if (!response.ok) throw new Error(String(response.status));
        return response.blob();
      }).then(function (blob) {
        if (blob.size > maxBytes) throw new Error('too large');
        return createImageBitmap(blob);
      }).then(function (bitmap) {
        var w = bitmap.width, h = bitmap.height;
        if (!w || !h || w > maxSide || h > maxSide) throw new Error('too large');
        var canvas = document.createElement('canvas');
        canvas.width = w;
        canvas.height = h;
        canvas.getContext('2d').drawImage(bitmap, 0, 0);
        bitmap.close();
        return new Promise(function (resolve) { canvas.toBlob(resolve, 'image/png'); })
          .then(function (png) { return png.arrayBuffer(); })
          .then(function (bytes) {
            FS.mkdirTree(path.substring(0, path.lastIndexOf('/')));
            FS.writeFile(path, new Uint8Array(bytes));
            return [w, h];
          });
      }).then(function (size) {
        Module._earwise_picture_done(id, size[0], size[1]);
      }, function () {
        Module._earwise_picture_done(id, 0, 0);
      }).then(wake);
  }

  // --- kept for offline starts, and kept at all ----------------------------------------
  // The service worker keeps the app's files; it comes after the first
  // frame, so that it never holds up the screen.
  function registerWorker() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) { earwise.worker = 'none'; return; }
    navigator.serviceWorker.register('sw.js').then(function () {
      earwise.worker = 'registered';
    }, function (error) {
      earwise.worker = 'failed';
      console.log('earwise: no offline copy: ' + error);
    });
  }
  // A new version that came in the background takes over at a start, before
  // the app runs: the page loads again with it. Only the tab that holds the
  // profile does this, so no other tab's lesson has its files changed.
  function takeOverByNewVersion() {
    if (!('serviceWorker' in navigator) || !navigator.serviceWorker.controller) return Promise.resolve();
    return navigator.serviceWorker.getRegistration().then(function (registration) {
      if (!registration || !registration.waiting) return;
      return new Promise(function () {
        navigator.serviceWorker.addEventListener('controllerchange', function () { location.reload(); });
        registration.waiting.postMessage('take-over');
      });
    });
  }
  // Storage the browser may clear when it runs short; it keeps it for good
  // when it grants this (an installed app, a site used often).
  function askToKeepStorage() {
    var storage = navigator.storage;
    (storage && storage.persist ? storage.persisted().then(function (kept) { return kept || storage.persist(); })
      : Promise.resolve(false)).then(function (kept) {
      earwise.storageKept = !!kept;
      Module._earwise_storage_kept(kept ? 1 : 0);
      wake();
    }, function () {
      earwise.storageKept = false;
    });
  }

  // --- the module -----------------------------------------------------------------
  // SDL makes the audio context itself unless one is there: this one mixes
  // at 32 kHz, which keeps all a phone's speaker plays of the samples and
  // needs two thirds of the memory of a 48 kHz mix for the decoded clips.
  var sound = {};
  try {
    var Context = window.AudioContext || window.webkitAudioContext;
    if (Context) sound.audioContext = new Context({ sampleRate: 32000, latencyHint: 'interactive' });
  } catch (e) {
    sound = {};
  }
  // A sign-in that took this tab to the provider, back again.
  var returned = sessionStorage.getItem('earwise-signin-return');
  sessionStorage.removeItem('earwise-signin-return');
  sessionStorage.removeItem('earwise-signin-pending');
  var Module = window.Module = {
    SDL2: sound,
    canvas: canvas,
    earwiseUserAgent: navigator.userAgent,
    earwiseSecureContext: window.isSecureContext ? '1' : '0',
    earwiseSignInPage: new URL('signin.html', location.href).href.split('?')[0],
    earwiseSignInReturn: returned || undefined,
    print: function (text) { console.log(text); },
    // The app's log: its errors as errors, the rest as plain lines.
    printErr: function (text) { if (/^error: /.test(text)) console.error(text); else console.log(text); },
    preRun: [function () {
      FS.mkdir('/profile');
      FS.mount(IDBFS, {}, '/profile');
      FS.mkdir(shots);
      var script = params.get('script');
      Module.addRunDependency('earwise-profile');
      // The site's sign-in settings (the build always writes the file),
      // fetched while the profile is read.
      var settings = fetch('cloud.conf', { cache: 'no-cache' }).then(function (response) {
        return response.ok ? response.text() : '';
      }, function () { return ''; });
      takeProfile().then(function (ours) {
        Module.earwiseProfileInUse = !ours;
        if (!ours) return;
        return takeOverByNewVersion().then(function () {
          return new Promise(function (resolve) {
            FS.syncfs(true, function (error) {
              if (error) console.error('earwise: the profile could not be read from IndexedDB', error);
              resolve();
            });
          });
        }).then(function () {
          return settings;
        }).then(function (text) {
          if (text) FS.writeFile('/cloud.conf', text);
          if (!script) return;
          return fetch(script).then(function (response) {
            if (!response.ok) throw new Error('no script at ' + script + ' (' + response.status + ')');
            return response.text();
          }).then(function (text) { Module.earwiseScriptText = text; });
        });
      }).then(function () { Module.removeRunDependency('earwise-profile'); });
    }],
    earwiseRefuse: function (text) { say('refused', text); },
    earwiseFail: function (text) { say('failed', text); },
    earwisePersist: function () { persist(); },
    earwiseFetchPack: fetchPack,
    earwiseFetch: earwiseFetch,
    earwiseAuthorize: earwiseAuthorize,
    earwiseEndSignIn: earwiseEndSignIn,
    earwiseOpen: earwiseOpen,
    earwisePicture: earwisePicture,
    earwiseFirstFrame: function (mode) {
      earwise.firstFrameAt = performance.now();
      packsAfterFirstFrame.splice(0).forEach(fetchPack);
      registerWorker();
      askToKeepStorage();
      if (mode === 'script') {
        earwise.state = 'script';
        // The script runs once the samples it plays have come, as on the
        // desktop, where they are on the disk.
        var start = function () {
          if (earwise.packsWaiting()) return setTimeout(start, 20);
          Module._earwise_run_script();
        };
        setTimeout(start, 0);
        return;
      }
      earwise.state = 'live';
      running = true;
      request();
    },
    earwiseScriptDone: function (json) {
      earwise.script = JSON.parse(json);
      earwise.state = 'live';
      running = true;
      request();
    }
  };
})();
