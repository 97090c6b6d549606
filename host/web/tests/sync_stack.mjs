// The real sync server for the browser tests, as the cloud end-to-end tests
// run it: earwise-sync (built by the desktop build) on a throwaway
// PostgreSQL cluster (server/scripts/pg-cluster.sh), signing users in
// against earwise-sync-testprovider, the local stand-in Google with an RSA
// key of its own. Beside them, the provider's pages a browser meets: an
// authorization page where the test picks the user, and a token endpoint
// that, as Google's does for a web client, wants the client secret besides
// the PKCE verifier, and has the stand-in sign the ID token, nonce included.
// Only earwise-sync holds the secret, so only its exchange of the code can
// finish a sign-in.
// Every port is an ephemeral one on loopback.
import { execFile, execFileSync, spawn } from 'node:child_process';
import { createHash, randomBytes, timingSafeEqual } from 'node:crypto';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { once } from 'node:events';

export const kClientId = 'earwise-test-client';  // the stand-in's client ID
const kIssuer = 'https://issuer.test';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const base64url = (bytes) => Buffer.from(bytes).toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');

async function firstLine(stream) {
  let text = '';
  for await (const chunk of stream) {
    text += chunk;
    if (text.includes('\n')) return text.split('\n')[0].trim();
  }
  throw new Error('the process ended before it said where it listens');
}

async function waitUntil(what, fn, ms) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (await fn().catch(() => false)) return;
    await sleep(50);
  }
  throw new Error(`${what} did not come within ${ms / 1000} s`);
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    let body = '';
    request.on('data', (chunk) => { body += chunk; if (body.length > 65536) request.destroy(); });
    request.on('end', () => resolve(body));
    request.on('error', reject);
  });
}

const escape = (text) => String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

// The provider's pages. `appOrigin` is the only origin whose pages may come
// back here and read the token endpoint's answers.
async function providerPages(providerUrl, appOrigin, clientSecret) {
  const asked = new Map();  // request ID -> the authorization request
  const codes = new Map();  // code -> what it was issued for
  // Exchanges that went through, requests refused, exchanges tried without
  // the client secret, and token calls a browser made.
  const pages = { exchanges: 0, refused: 0, withoutSecret: 0, fromBrowser: 0 };
  const secretMatches = (given) => {
    const a = Buffer.from(String(given ?? ''));
    const b = Buffer.from(clientSecret);
    return a.length === b.length && timingSafeEqual(a, b);
  };
  const server = http.createServer(async (request, response) => {
    const url = new URL(request.url, 'http://localhost');
    const cors = request.headers.origin === appOrigin ? { 'Access-Control-Allow-Origin': appOrigin, Vary: 'Origin' } : { Vary: 'Origin' };
    try {
      if (request.method === 'GET' && url.pathname === '/authorize') {
        const q = Object.fromEntries(url.searchParams);
        if (q.response_type !== 'code' || q.client_id !== kClientId || !q.redirect_uri?.startsWith(appOrigin + '/') ||
            q.code_challenge_method !== 'S256' || !q.code_challenge || !q.state || !q.nonce) {
          pages.refused++;
          response.writeHead(400, { 'Content-Type': 'text/plain' });
          return response.end('a malformed authorization request\n');
        }
        const id = base64url(randomBytes(12));
        asked.set(id, q);
        response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        return response.end(`<!doctype html><meta charset=utf-8><title>Sign in</title>
<form method=post action=/authorize><input type=hidden name=request value="${escape(id)}">
<label>Account <input id=user name=user></label> <label>Name <input id=name name=name></label>
<button id=allow name=answer value=allow>Allow</button><button id=deny name=answer value=deny>Deny</button></form>`);
      }
      if (request.method === 'POST' && url.pathname === '/authorize') {
        const form = new URLSearchParams(await readBody(request));
        const q = asked.get(form.get('request'));
        asked.delete(form.get('request'));
        if (!q) { response.writeHead(400); return response.end(); }
        const back = new URL(q.redirect_uri);
        back.searchParams.set('state', q.state);
        if (form.get('answer') !== 'allow') {
          back.searchParams.set('error', 'access_denied');
        } else {
          const code = base64url(randomBytes(18));
          codes.set(code, { sub: form.get('user'), name: form.get('name'), challenge: q.code_challenge, redirect: q.redirect_uri, nonce: q.nonce });
          back.searchParams.set('code', code);
        }
        response.writeHead(302, { Location: back.href });
        return response.end();
      }
      if (request.method === 'OPTIONS' && url.pathname === '/token') {
        response.writeHead(204, { ...cors, 'Access-Control-Allow-Methods': 'POST', 'Access-Control-Allow-Headers': 'Content-Type' });
        return response.end();
      }
      if (request.method === 'POST' && url.pathname === '/token') {
        const form = new URLSearchParams(await readBody(request));
        if (request.headers.origin) pages.fromBrowser++;
        if (form.get('client_id') !== kClientId || !secretMatches(form.get('client_secret'))) {
          pages.withoutSecret++;
          response.writeHead(401, { ...cors, 'Content-Type': 'application/json' });
          return response.end('{"error":"invalid_client"}');
        }
        const issued = codes.get(form.get('code'));
        codes.delete(form.get('code'));  // a code is good once
        const verifier = form.get('code_verifier') || '';
        if (!issued || form.get('grant_type') !== 'authorization_code' || form.get('client_id') !== kClientId ||
            form.get('redirect_uri') !== issued.redirect ||
            base64url(createHash('sha256').update(verifier).digest()) !== issued.challenge) {
          pages.refused++;
          response.writeHead(400, { ...cors, 'Content-Type': 'application/json' });
          return response.end('{"error":"invalid_grant"}');
        }
        const mint = new URL(providerUrl + '/issue');
        mint.searchParams.set('sub', issued.sub);
        mint.searchParams.set('name', issued.name);
        mint.searchParams.set('nonce', issued.nonce);
        mint.searchParams.set('picture', '');
        const idToken = await (await fetch(mint)).text();
        pages.exchanges++;
        response.writeHead(200, { ...cors, 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
        return response.end(JSON.stringify({ id_token: idToken, token_type: 'Bearer', expires_in: 3600 }));
      }
      // A browser asks any page's site for its icon.
      response.writeHead(url.pathname === '/favicon.ico' ? 204 : 404);
      response.end();
    } catch (error) {
      response.writeHead(500);
      response.end(String(error));
    }
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  pages.url = `http://127.0.0.1:${server.address().port}`;
  pages.close = () => server.close();
  return pages;
}

// PostgreSQL, the stand-in provider, earwise-sync answering `appOrigin`
// (and no other page), and the provider's pages. `build` is the desktop
// build that made the server and the stand-in.
export async function startSyncStack({ root, build, appOrigin }) {
  const started = Date.now();
  const pgScript = path.join(root, 'server/scripts/pg-cluster.sh');
  const work = mkdtempSync(path.join(os.tmpdir(), 'earwise-web-sync-'));
  // The cluster runs as the postgres account when we are root: it must reach its folder.
  chmodSync(work, 0o755);
  const pgDir = path.join(work, 'pg');
  const stack = { children: [], work, pgDir, pgScript };
  stack.stop = async () => {
    for (const child of stack.children.reverse()) {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await Promise.race([once(child, 'exit'), sleep(5000)]);
      }
    }
    stack.pages?.close();
    if (existsSync(path.join(pgDir, 'data'))) execFileSync('bash', [pgScript, 'stop', pgDir], { stdio: 'ignore' });
    rmSync(work, { recursive: true, force: true });
  };
  try {
    stack.dbUrl = execFileSync('bash', [pgScript, 'start', pgDir]).toString().trim().split('\n').pop();
    const provider = spawn(path.join(build, 'server/tests/earwise-sync-testprovider'), [], { stdio: ['ignore', 'pipe', 'inherit'] });
    stack.children.push(provider);
    stack.providerUrl = await firstLine(provider.stdout);
    // The web client's secret: in a file only the server's account reads.
    const clientSecret = base64url(randomBytes(24));
    const secretFile = path.join(work, 'google-client-secret');
    writeFileSync(secretFile, clientSecret + '\n', { mode: 0o600 });
    stack.pages = await providerPages(stack.providerUrl, appOrigin, clientSecret);
    const portFile = path.join(work, 'sync.port');
    const sync = spawn(path.join(build, 'server/earwise-sync'), [], {
      stdio: ['ignore', 'ignore', process.env.EARWISE_WEB_VERBOSE ? 'inherit' : 'ignore'],
      env: {
        PATH: process.env.PATH,
        EARWISE_SYNC_DB_URL: stack.dbUrl,
        EARWISE_SYNC_LISTEN: '127.0.0.1',
        EARWISE_SYNC_PORT: '0',
        EARWISE_SYNC_PORT_FILE: portFile,
        EARWISE_SYNC_THREADS: '2',
        EARWISE_SYNC_DB_POOL: '4',
        EARWISE_SYNC_GOOGLE_CLIENT_IDS: kClientId,
        EARWISE_SYNC_GOOGLE_ISSUERS: kIssuer,
        EARWISE_SYNC_GOOGLE_JWKS_URL: stack.providerUrl + '/jwks.json',
        EARWISE_SYNC_GOOGLE_TOKEN_URL: stack.pages.url + '/token',
        EARWISE_SYNC_GOOGLE_CLIENT_SECRET_FILE: secretFile,
        EARWISE_SYNC_WEB_ORIGINS: appOrigin,
        EARWISE_SYNC_ACCESS_LOG: process.env.EARWISE_WEB_VERBOSE ? '1' : '0',
      },
    });
    stack.children.push(sync);
    await waitUntil('the sync server\'s port', async () => existsSync(portFile) && readFileSync(portFile, 'utf8').trim() !== '', 30000);
    stack.syncUrl = `http://127.0.0.1:${readFileSync(portFile, 'utf8').trim()}`;
    await waitUntil('the sync server', async () => (await fetch(stack.syncUrl + '/healthz')).status === 200, 30000);
  } catch (error) {
    await stack.stop();
    throw error;
  }
  // The app's sign-in settings: the desktop's cloud.conf lines, but for the
  // token endpoint, which only earwise-sync calls.
  stack.cloudConf = [
    `EARWISE_SYNC_URL = ${stack.syncUrl}`,
    `EARWISE_GOOGLE_CLIENT_ID = ${kClientId}`,
    `EARWISE_GOOGLE_AUTH_URL = ${stack.pages.url}/authorize`,
    'EARWISE_NET_TIMEOUT_MS = 3000',
    '',
  ].join('\n');
  // A node's text as the server stored it, for the provider's account `sub`.
  stack.node = (sub, node) => new Promise((resolve, reject) => {
    const sql = 'SELECT n.body::text FROM earwise_nodes n JOIN earwise_identities i ON i.user_id = n.user_id ' +
      `WHERE i.provider = 'google' AND i.subject = '${sub.replace(/'/g, "''")}' AND n.node = '${node}'`;
    execFile('psql', [stack.dbUrl, '-XAtq', '-c', sql], (error, out) => (error ? reject(error) : resolve(out.trim() || null)));
  });
  stack.startedIn = (Date.now() - started) / 1000;
  return stack;
}
