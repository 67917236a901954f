// Launches of the host and of Debian's Chromium in app mode on the same built
// UI, each measured by bench-startup on the X display; shared by bench/startup
// and bench/idle. Every launch gets fresh profile folders.
import { execFile } from 'node:child_process'
import { existsSync, statSync } from 'node:fs'
import { mkdtemp, readFile, rm } from 'node:fs/promises'
import http from 'node:http'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

export const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
const build = path.resolve(repo, process.env.BUILD_DIR ?? 'build')
const dist = path.join(repo, 'dist/trader')
const tool = path.join(build, 'host/bench-startup')
const host = path.join(build, 'host/divudud-erodaz')
const chromium = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium'

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.webp': 'image/webp', '.wav': 'audio/x-wav', '.mp3': 'audio/mpeg', '.wasm': 'application/wasm', '.svg': 'image/svg+xml' }

/** Serves dist/trader as the browser sees it: unknown paths answer with the entry page. */
export function serveDist() {
  return new Promise((resolve) => {
    const server = http.createServer(async (req, res) => {
      const name = decodeURIComponent(new URL(req.url, 'http://x').pathname)
      const file = path.join(dist, path.normalize(name).replace(/^(\.\.[/\\])+/, ''))
      let body
      let type = types[path.extname(file)] ?? 'text/html'
      try {
        body = await readFile(file)
      } catch {
        body = await readFile(path.join(dist, 'index.html'))
        type = 'text/html'
      }
      res.writeHead(200, { 'content-type': type })
      res.end(body)
    })
    server.listen(0, '127.0.0.1', () => resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() }))
  })
}

function measure(args, env) {
  return new Promise((resolve, reject) => {
    execFile(tool, args, { env: { ...process.env, ...env }, timeout: 180_000 }, (err, stdout, stderr) => {
      if (err) return reject(new Error(`${stderr.trim().split("\n").slice(-3).join("\n") || err.message}`))
      resolve(JSON.parse(stdout.trim().split('\n').at(-1)))
    })
  })
}

/** One launch of `who` ("host" or "browser"); `idle` seconds of CPU reading once the login page is drawn. */
export async function launch(who, url, { idle = 0, env = {}, shot } = {}) {
  const home = await mkdtemp(path.join(tmpdir(), `bench-${who}-`))
  try {
    const pre = ['--timeout', '90', ...(idle ? ['--idle', String(idle)] : []), ...(shot ? ['--shot', shot] : []), '--']
    if (who === 'host') {
      return await measure([...pre, host], {
        HOME: home,
        XDG_DATA_HOME: path.join(home, 'data'),
        XDG_CACHE_HOME: path.join(home, 'cache'),
        XDG_CONFIG_HOME: path.join(home, 'config'),
        ...env,
      })
    }
    return await measure([
      ...pre, chromium, `--app=${url}`, `--user-data-dir=${home}`, '--no-sandbox', '--no-first-run', '--disable-sync',
      '--disable-background-networking', '--disable-component-update', '--password-store=basic', '--window-position=0,0', '--window-size=1920,1080',
    ], { HOME: home, ...env })
  } finally {
    await rm(home, { recursive: true, force: true })
  }
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

export function checkBuilt(name) {
  for (const f of [tool, host, path.join(dist, 'index.html')])
    if (!existsSync(f)) throw new Error(`${name}: ${f} is missing (run make build)`)
  // The host serves the UI it was built with: built before dist/trader, it would not be the browser's UI.
  if (statSync(host).mtimeMs < statSync(path.join(dist, 'index.html')).mtimeMs)
    throw new Error(`${name}: ${host} is older than dist/trader (rebuild the host)`)
  if (!existsSync(chromium)) throw new Error(`${name}: Chromium is missing (Debian package chromium)`)
}
