// The provider's answer to a sign-in (its state, and a code or an error),
// handed to the app, which checks that the state is the one its attempt
// sent. A popup hands it to the page that opened it and closes; a tab that
// went to the provider itself keeps it for the app's next start, and goes
// back to it.
'use strict';

(function () {
  var query = new URLSearchParams(location.search);
  var answer = { state: query.get('state') || '', code: query.get('code') || '', error: query.get('error') || '' };
  // The code leaves the address bar and the history at once.
  history.replaceState(null, '', location.pathname);
  var pending = sessionStorage.getItem('earwise-signin-pending');
  sessionStorage.removeItem('earwise-signin-pending');
  if (pending) {
    var kept;
    try {
      kept = JSON.parse(pending);
    } catch (e) {
      kept = null;
    }
    if (kept) sessionStorage.setItem('earwise-signin-return', JSON.stringify({ pending: kept, answer: answer }));
    location.replace('./');
    return;
  }
  if (window.BroadcastChannel) new BroadcastChannel('earwise-signin').postMessage(answer);
  document.getElementById('text').textContent =
    answer.code ? "You're signed in. You can close this page." : 'Sign-in cancelled. You can close this page.';
  setTimeout(function () { window.close(); }, 200);
})();
