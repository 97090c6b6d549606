// The page around the web app's module: it keeps one tab per profile, keeps
// the profile in IndexedDB, fetches the instrument samples, starts the sound
// on the first tap and drives the frames. window.earwise tells tests and the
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
  var syncing = false, again = false;
  function persist() {
    if (syncing) { again = true; return; }
    syncing = true;
    FS.syncfs(false, function (error) {
      syncing = false;
      if (error) console.error('earwise: the profile could not be written to IndexedDB', error);
      else earwise.persisted++;
      if (again) { again = false; persist(); }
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
  document.addEventListener('visibilitychange', function () {
    if (document.hidden) { if (earwise.state === 'live') persist(); } else wake();
  });
  window.addEventListener('pagehide', function () { if (earwise.state === 'live') persist(); });

  // The browser lets sound start only from a tap or a key; SDL made the
  // audio context at the start, suspended, and it is resumed on the first
  // one (on its release, which is what counts as a tap).
  function resumeSound() {
    var context = Module.SDL2 && Module.SDL2.audioContext;
    if (context && context.state === 'suspended') context.resume();
  }
  ['pointerup', 'touchend', 'mousedown', 'keydown', 'click'].forEach(function (type) {
    window.addEventListener(type, resumeSound, { passive: true, capture: true });
  });

  // No long-press menu, no double-tap zoom, no page scroll under the finger.
  ['gesturestart', 'dblclick', 'contextmenu'].forEach(function (type) {
    document.addEventListener(type, function (event) { event.preventDefault(); });
  });
  document.addEventListener('touchmove', function (event) { event.preventDefault(); }, { passive: false });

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
  var Module = window.Module = {
    SDL2: sound,
    canvas: canvas,
    earwiseUserAgent: navigator.userAgent,
    print: function (text) { console.log(text); },
    // The app's log: its errors as errors, the rest as plain lines.
    printErr: function (text) { if (/^error: /.test(text)) console.error(text); else console.log(text); },
    preRun: [function () {
      FS.mkdir('/profile');
      FS.mount(IDBFS, {}, '/profile');
      FS.mkdir(shots);
      var script = params.get('script');
      Module.addRunDependency('earwise-profile');
      takeProfile().then(function (ours) {
        Module.earwiseProfileInUse = !ours;
        if (!ours) return;
        return new Promise(function (resolve) {
          FS.syncfs(true, function (error) {
            if (error) console.error('earwise: the profile could not be read from IndexedDB', error);
            resolve();
          });
        }).then(function () {
          if (!script) return;
          return fetch(script).then(function (response) {
            if (!response.ok) throw new Error('no script at ' + script + ' (' + response.status + ')');
            return response.text();
          }).then(function (text) { Module.earwiseScriptText = text; });
        });
      }).catch(function (error) {
        say('failed', String(error && error.message || error));
      }).then(function () { Module.removeRunDependency('earwise-profile'); });
    }],
    earwiseRefuse: function (text) { say('refused', text); },
    earwiseFail: function (text) { say('failed', text); },
    earwisePersist: persist,
    earwiseFetchPack: fetchPack,
    earwiseFirstFrame: function (mode) {
      earwise.firstFrameAt = performance.now();
      packsAfterFirstFrame.splice(0).forEach(fetchPack);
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
