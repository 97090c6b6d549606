// Serves the web app's site: the files as they are, or their .gz twins
// (made by scripts/web.sh build) to a browser that takes gzip. Loopback only
// unless --lan is given, which offers it to the other devices of the network.
//
//   node serve.mjs [--lan] [--port N] [SITE_DIR]
//
// The tests start it in-process (startServer), on an ephemeral port, with
// their own folders mounted beside the site.
import { createReadStream, promises as fs } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.pack': 'application/octet-stream',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.conf': 'text/plain; charset=utf-8',
  '.script': 'text/plain; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
};

// The file a request names inside `root`, or null for anything outside it
// or hidden.
function resolveIn(root, urlPath) {
  let relative;
  try {
    relative = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  if (relative.includes('\0')) return null;
  const file = path.resolve(root, '.' + path.posix.normalize('/' + relative));
  if (file !== root && !file.startsWith(root + path.sep)) return null;
  if (path.relative(root, file).split(path.sep).some((part) => part.startsWith('.'))) return null;
  return file;
}

// mounts: [{ prefix: '/scripts/', dir }] served beside the site; files:
// { '/cloud.conf': text } served instead of the site's own.
export function startServer({ site, host = '127.0.0.1', port = 8080, mounts = [], files = {}, log = false }) {
  const roots = [...mounts.map((m) => ({ prefix: m.prefix, dir: path.resolve(m.dir) })),
    { prefix: '/', dir: path.resolve(site) }];
  const server = http.createServer(async (request, response) => {
    const url = new URL(request.url, 'http://localhost');
    if (Object.hasOwn(files, url.pathname) && (request.method === 'GET' || request.method === 'HEAD')) {
      const body = Buffer.from(files[url.pathname]);
      response.writeHead(200, { 'Content-Type': types[path.extname(url.pathname)] || 'application/octet-stream',
        'Cache-Control': 'no-cache', 'Content-Length': body.length });
      return response.end(request.method === 'HEAD' ? undefined : body);
    }
    const mount = roots.find((r) => url.pathname.startsWith(r.prefix));
    let file = resolveIn(mount.dir, url.pathname.slice(mount.prefix.length - 1));
    if (file && url.pathname.endsWith('/')) file = path.join(file, 'index.html');
    let stat = file && (await fs.stat(file).catch(() => null));
    if (!stat || !stat.isFile() || (request.method !== 'GET' && request.method !== 'HEAD')) {
      response.writeHead(stat ? 405 : 404, { 'Content-Type': 'text/plain' });
      response.end(stat ? 'method not allowed\n' : 'not found\n');
      return;
    }
    const headers = {
      'Content-Type': types[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
      'X-Content-Type-Options': 'nosniff',
      Vary: 'Accept-Encoding',
    };
    const gzip = /\bgzip\b/.test(request.headers['accept-encoding'] || '');
    const packed = gzip && (await fs.stat(file + '.gz').catch(() => null));
    if (packed && packed.isFile()) {
      headers['Content-Encoding'] = 'gzip';
      file += '.gz';
      stat = packed;
    }
    // A validator, so that the service worker's check of each file at an
    // update costs a 304 for the files that did not change.
    headers.ETag = `"${stat.size.toString(16)}-${Math.floor(stat.mtimeMs).toString(16)}${packed ? '-gz' : ''}"`;
    if (request.headers['if-none-match'] === headers.ETag) {
      delete headers['Content-Type'];
      response.writeHead(304, headers);
      return response.end();
    }
    headers['Content-Length'] = stat.size;
    response.writeHead(200, headers);
    if (request.method === 'HEAD') return response.end();
    createReadStream(file).pipe(response);
    if (log) console.log(`${request.method} ${url.pathname} ${stat.size}`);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve(server));
  });
}

async function main(argv) {
  let lan = false;
  let port = 8080;
  let site = null;
  let fallback = null;
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--lan') lan = true;
    else if (arg === '--port') port = Number(argv[++i]);
    else if (arg === '--default-site') fallback = argv[++i];
    else if (arg === '--help' || arg === '-h') {
      console.log('usage: scripts/web.sh serve [--lan] [--port N] [SITE_DIR]');
      return;
    } else site = arg;
  }
  site = site || fallback;
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error('--port needs a port number');
  if (!site || !(await fs.stat(path.join(site, 'index.html')).catch(() => null)))
    throw new Error(`no site at ${site}: run scripts/web.sh build first`);
  const host = lan ? '0.0.0.0' : '127.0.0.1';
  const server = await startServer({ site, host, port });
  const bound = server.address().port;
  console.log(`web: serving ${path.resolve(site)} on http://127.0.0.1:${bound}/`);
  if (lan) {
    for (const addresses of Object.values(os.networkInterfaces()))
      for (const a of addresses || [])
        if (a.family === 'IPv4' && !a.internal) console.log(`web: on a phone of this network: http://${a.address}:${bound}/`);
    console.log('web: a plain http address is not a secure context; the profile and sound work, the tab lock falls back to asking the other tabs');
  }
  console.log('web: Ctrl+C stops it');
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  main(process.argv.slice(2)).catch((error) => {
    console.error(`web: ${error.message}`);
    process.exit(1);
  });
}
