import { copyFileSync, readdirSync, statSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { Button, Key, Origin } from 'selenium-webdriver'
import type { WebDriver, WebElement } from 'selenium-webdriver'
import type { WebDriver as Driver } from 'selenium-webdriver'
import { openSession, pageSupport } from './session.mjs'

interface WkSession {
  driver: Driver; product: boolean; downloadDirs: string[]; setInitScript(src?: string): void; close(): Promise<void>
}

/** One driver's windows: its commands one at a time, each in the window of the page that sends it. */
class Lane {
  private queue: Promise<unknown> = Promise.resolve()
  current = ''
  readonly pages = new Map<string, WkPage>()
  constructor(readonly session: WkSession, readonly owner: WkPage) {}
  run<T>(handle: string, fn: () => Promise<T>): Promise<T> {
    const step = async () => {
      if (handle && handle !== this.current) {
        await this.session.driver.switchTo().window(handle)
        this.current = handle
      }
      return fn()
    }
    const run = this.queue.then(step, step)
    this.queue = run.catch(() => undefined)
    return run
  }
}

// The part of the browser tests' page and locator interface that the specs use,
// over a WebDriver session of WebKitGTK, so that one spec runs in both engines.
// Locators find elements with the page's own `__e2e.resolve`; pointer and keys
// go through the driver's input actions, which the engine receives as real
// events. Requests, socket frames and console errors come from what the page
// support script recorded, read every 100 ms.

type Match = { s: string } | { re: string; f: string }
type Step = Record<string, unknown> & { k: string }
type TextLike = string | RegExp
const DEFAULT_TIMEOUT = 30_000

const match = (t: TextLike): Match => (t instanceof RegExp ? { re: t.source, f: t.flags } : { s: String(t) })
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

interface RecordedEvent {
  type: 'request' | 'response' | 'websocket' | 'framesent' | 'console' | 'pageerror' | 'worker'
  socket?: number
  seq: number
  url?: string
  method?: string
  body?: string | null
  headers?: Record<string, string>
  status?: number | null
  ref?: number
  payload?: string | null
  level?: string
  text?: string
}

export class WkDownload {
  constructor(private readonly file: string) {}
  async path() { return this.file }
  suggestedFilename() { return path.basename(this.file) }
  async saveAs(to: string) { copyFileSync(this.file, to) }
}

export class WkRequest {
  answer?: WkResponse
  readonly waiters: ((r: WkResponse) => void)[] = []
  constructor(private readonly e: RecordedEvent) {}
  url() { return this.e.url! }
  method() { return this.e.method! }
  postData() { return this.e.body ?? null }
  postDataJSON() { return this.e.body == null ? null : JSON.parse(this.e.body) }
  /** The headers the page set on the request (the engine adds its own, which it does not show). */
  headers(): Record<string, string> { return this.e.headers ?? {} }
  resourceType() { return 'fetch' }
  response(): Promise<WkResponse | null> {
    return this.answer ? Promise.resolve(this.answer) : new Promise((r) => this.waiters.push(r))
  }
}

export class WkResponse {
  constructor(private readonly e: RecordedEvent, private readonly req: WkRequest) {}
  url() { return this.e.url! }
  status() { return this.e.status ?? 0 }
  ok() { return this.status() >= 200 && this.status() < 300 }
  request() { return this.req }
  async text() { return this.e.body ?? '' }
  async json() { return JSON.parse(this.e.body ?? 'null') }
}

class WkConsoleMessage {
  constructor(private readonly e: RecordedEvent) {}
  type() { return this.e.level! }
  text() { return this.e.text! }
}

class WkFrame {
  constructor(readonly payload: string) {}
}
class WkSocket {
  private readonly listeners: ((f: WkFrame) => void)[] = []
  constructor(private readonly address: string) {}
  url() { return this.address }
  on(event: string, fn: (f: WkFrame) => void) { if (event === 'framesent') this.listeners.push(fn); return this }
  emit(f: WkFrame) { for (const l of this.listeners) l(f) }
}

type Listener = (arg: never) => void

const KEYS: Record<string, string> = {
  Backspace: Key.BACK_SPACE, Tab: Key.TAB, Enter: Key.ENTER, Shift: Key.SHIFT, Control: Key.CONTROL, Alt: Key.ALT,
  Meta: Key.META, ControlOrMeta: Key.CONTROL, Escape: Key.ESCAPE, ' ': ' ', Space: ' ', PageUp: Key.PAGE_UP,
  PageDown: Key.PAGE_DOWN, End: Key.END, Home: Key.HOME, ArrowLeft: Key.ARROW_LEFT, ArrowUp: Key.ARROW_UP,
  ArrowRight: Key.ARROW_RIGHT, ArrowDown: Key.ARROW_DOWN, Insert: Key.INSERT, Delete: Key.DELETE,
  F1: Key.F1, F2: Key.F2, F3: Key.F3, F4: Key.F4, F5: Key.F5, F6: Key.F6, F7: Key.F7, F8: Key.F8, F9: Key.F9,
  F10: Key.F10, F11: Key.F11, F12: Key.F12,
}
// Key codes by the character their key types on a US layout.
const CODES: Record<string, string> = {
  Equal: '=', Minus: '-', Slash: '/', Backslash: '\\', Comma: ',', Period: '.', Semicolon: ';', Quote: "'",
  Backquote: '`', BracketLeft: '[', BracketRight: ']',
}
const keyOf = (name: string) => KEYS[name] ?? CODES[name] ?? (/^(Digit|Key)[0-9A-Z]$/.test(name) ? name.slice(-1).toLowerCase() : null) ??
  (name.length === 1 ? name : (() => { throw new Error(`unknown key ${name}`) })())
// "Control+Shift+z" -> modifiers then the key.
const chord = (combo: string) => {
  const parts = combo === '+' ? ['+'] : combo.split('+').map((p, i, a) => (p === '' && i === a.length - 1 ? '+' : p)).filter(Boolean)
  return parts.map(keyOf)
}
const BUTTONS = { left: Button.LEFT, middle: Button.MIDDLE, right: Button.RIGHT } as const
type ButtonName = keyof typeof BUTTONS

export class WkPage {
  lane?: Lane
  /** The driver's window of this page. */
  handle = ''
  readonly mouse: WkMouse
  readonly keyboard: WkKeyboard
  private readonly listeners = new Map<string, Set<Listener>>()
  private readonly requests = new Map<number, WkRequest>()
  private readonly sockets = new Map<number, WkSocket>()
  pump?: ReturnType<typeof setInterval>
  closed = false
  private pumping = false

  constructor(readonly ctx: WkContext) {
    this.mouse = new WkMouse(this)
    this.keyboard = new WkKeyboard(this)
  }

  get session(): WkSession | undefined { return this.lane?.session }
  get driver(): WebDriver {
    if (!this.lane) throw new Error('the page has not been opened (goto first)')
    return this.lane.session.driver
  }

  /** Runs driver calls one at a time, as the engine takes them, in this page's window. */
  serial<T>(fn: () => Promise<T>): Promise<T> {
    if (!this.lane) return Promise.reject(new Error('the page has not been opened (goto first)'))
    return this.lane.run(this.handle, fn)
  }

  // ---- script
  /** Runs `body` (a function body with `arguments`) once the page support is in the page. */
  async script<T>(body: string, ...args: unknown[]): Promise<T> {
    // What the page recorded up to the answer comes back with it, so that a test
    // sees a request before it sees what the request brought.
    const wrapped = `if (!window.__e2e) return { __e2eMissing: true };
      const __out = (function () {\n${body}\n}).apply(this, arguments);
      return Promise.resolve(__out).then((v) => ({ v, undef: v === undefined, events: window.__e2e.take(), href: location.href }));`
    for (let attempt = 0; ; attempt++) {
      try {
        const out = await this.serial(() => this.driver.executeScript(wrapped, ...args)) as
          { __e2eMissing?: boolean; v: T; undef?: boolean; events: RecordedEvent[]; href: string }
        if (out && out.__e2eMissing) {
          // A page the product's host did not start (the MiniBrowser), or one between documents.
          await this.serial(() => this.driver.executeScript(pageSupport))
          continue
        }
        this.lastUrl = out.href
        for (const e of out.events) this.dispatch(e)
        // The driver's answer has no undefined of its own.
        return out.undef ? (undefined as T) : out.v
      } catch (e) {
        // A script sent while a new document loads may find none; the next one will.
        const msg = String((e as Error).message ?? e)
        if (attempt < 20 && /JavaScript|no such|context|frame|navigat|unknown error/i.test(msg)) {
          await sleep(100)
          continue
        }
        throw e
      }
    }
  }

  async evaluate<R, A>(fn: ((arg: A) => R | Promise<R>) | string, arg?: A): Promise<R> {
    const src = typeof fn === 'string' ? `return (${fn})` : `return (${fn.toString()})(arguments[0])`
    return this.script<R>(src, arg === undefined ? null : arg)
  }

  async waitForFunction<R, A>(fn: ((arg: A) => R) | string, arg?: A, opts: { timeout?: number; polling?: number } = {}): Promise<R> {
    const until = Date.now() + (opts.timeout ?? DEFAULT_TIMEOUT)
    for (;;) {
      const v = await this.evaluate(fn, arg)
      if (v) return v
      if (Date.now() > until) throw new Error(`waitForFunction timed out: ${String(fn).slice(0, 200)}`)
      await sleep(typeof opts.polling === 'number' ? opts.polling : 100)
    }
  }

  waitForTimeout(ms: number) { return sleep(ms) }

  // ---- navigation
  async goto(url: string): Promise<null> {
    // A blank start opens nothing yet: the first real address tells which browser the page needs.
    if (url === 'about:blank' && !this.lane) return null
    const product = !/^(https?|file):/.test(url)
    const host = product ? [...this.ctx.sessions].find((s) => s.product) : undefined
    if (!this.lane && host) {
      // Another page of the app in a context that has one: another window of the same host, with the same storage.
      const lane = this.ctx.lanes.get(host)!
      this.lane = lane
      this.handle = await lane.run('', async () => {
        await host.driver.switchTo().newWindow('window')
        return host.driver.getWindowHandle()
      })
      lane.current = this.handle
      lane.pages.set(this.handle, this)
      this.viewport = { ...lane.pages.values().next().value!.viewport }
      await this.setViewportSize(this.viewport)
      this.pump = setInterval(() => void this.drain(), 100)
    }
    if (!this.lane) {
      // Web pages and files open in the MiniBrowser; the app (and a blank start before it) in the product.
      const session = await openSession({
        product,
        serverUrl: this.ctx.browser.serverUrl,
        initScript: this.ctx.initScript,
        deviceScaleFactor: this.ctx.options.deviceScaleFactor,
      }) as WkSession
      this.lane = new Lane(session, this)
      this.ctx.lanes.set(session, this.lane)
      this.handle = await session.driver.getWindowHandle()
      this.lane.current = this.handle
      this.lane.pages.set(this.handle, this)
      this.ctx.sessions.add(session)
      await this.setViewportSize(this.ctx.options.viewport ?? { width: 1280, height: 720 })
      this.pump = setInterval(() => void this.drain(), 100)
    } else await this.drain()
    // The product's view starts blank, and its navigation policy keeps it on the app's origin.
    if (url === 'about:blank' && this.session!.product) return null
    await this.serial(() => this.driver.get(url))
    return null
  }
  async reload(): Promise<null> {
    await this.drain()
    await this.serial(() => this.driver.navigate().refresh())
    return null
  }
  url(): string { return this.lastUrl }
  lastUrl = ''
  async title(): Promise<string> { return this.serial(() => this.driver.getTitle()) }
  context() { return this.ctx }
  isClosed() { return this.closed }

  async setViewportSize(size: { width: number; height: number }): Promise<void> {
    this.viewport = { ...size }
    // The window's frame and menu bar around the view stay as they are.
    for (let i = 0; i < 3; i++) {
      const rect = await this.serial(() => this.driver.manage().window().getRect())
      const inner = await this.serial(() => this.driver.executeScript('return [innerWidth, innerHeight]')) as [number, number]
      if (inner[0] === size.width && inner[1] === size.height) return
      await this.serial(() => this.driver.manage().window().setRect({
        x: 0, y: 0, width: rect.width + size.width - inner[0], height: rect.height + size.height - inner[1],
      }))
    }
  }
  viewportSize() { return this.viewport }
  viewport = { width: 1280, height: 720 }
  /** A point the driver can move to: the driver refuses one past the view's edges, where a browser's mouse may go. */
  clamp(x: number, y: number) {
    return {
      x: Math.min(this.viewport.width - 1, Math.max(0, Math.round(x))),
      y: Math.min(this.viewport.height - 1, Math.max(0, Math.round(y))),
    }
  }

  async screenshot(o: { path?: string } = {}): Promise<Buffer> {
    const png = Buffer.from(await this.serial(() => this.driver.takeScreenshot()), 'base64')
    if (o.path) writeFileSync(o.path, png)
    return png
  }

  async close(): Promise<void> {
    if (this.closed) return
    if (this.lane && this.lane.owner !== this) {
      await this.serial(() => this.driver.close()).catch(() => undefined)
      this.gone()
      return
    }
    this.gone()
    for (const p of this.lane?.pages.values() ?? []) if (p !== this) p.gone()
    if (this.lane) this.ctx.sessions.delete(this.lane.session)
    await this.session?.close()
  }

  // ---- windows the page opens (the product opens them itself, as windows of the same driver)
  /** The page whose window opened this one. */
  opener?: WkPage
  private watch?: ReturnType<typeof setInterval>
  private watching = false
  /** Looks for windows that came or went, as long as someone waits for one. */
  private watchWindows() {
    if (!this.lane) return
    const owner = this.lane.owner
    if (owner.watch) return
    owner.watch = setInterval(() => void owner.checkWindows(), 200)
  }
  private async checkWindows() {
    if (this.watching || this.closed || !this.lane) return
    this.watching = true
    try {
      const lane = this.lane
      const handles = new Set(await lane.run('', () => this.driver.getAllWindowHandles()))
      for (const [h, p] of lane.pages) if (!handles.has(h) && !p.closed) p.gone()
      for (const h of handles) {
        if (lane.pages.has(h)) continue
        const p = new WkPage(this.ctx)
        p.lane = lane
        p.handle = h
        p.opener = this
        lane.pages.set(h, p)
        this.ctx.pagesOpen.push(p)
        p.viewport = await lane.run(h, async () => {
          p.lastUrl = await this.driver.getCurrentUrl()
          const [width, height] = await this.driver.executeScript('return [innerWidth, innerHeight]') as [number, number]
          return { width, height }
        })
        p.pump = setInterval(() => void p.drain(), 100)
        this.emit('popup', p)
        this.ctx.emit('page', p)
      }
    } catch {
      // A window that closed while it was read: the next round sees it gone.
    } finally {
      this.watching = false
    }
  }
  /** The window is closed: its page stops reading it. */
  gone() {
    if (this.closed) return
    this.closed = true
    if (this.pump) clearInterval(this.pump)
    if (this.watch) clearInterval(this.watch)
    this.emit('close', this)
  }
  async waitForLoadState(state: 'load' | 'domcontentloaded' | 'networkidle' = 'load', o: { timeout?: number } = {}) {
    const until = Date.now() + (o.timeout ?? DEFAULT_TIMEOUT)
    const want = state === 'domcontentloaded' ? ['interactive', 'complete'] : ['complete']
    while (!want.includes(await this.evaluate(() => document.readyState))) {
      if (Date.now() > until) throw new Error(`the page did not reach ${state}`)
      await sleep(50)
    }
    if (state !== 'networkidle') return
    // Idle once no request has started for half a second.
    let last = Date.now()
    const seen = () => { last = Date.now() }
    this.on('request', seen)
    try {
      while (Date.now() - last < 500) {
        if (Date.now() > until) throw new Error('the page did not reach networkidle')
        await sleep(100)
        await this.drain()
      }
    } finally {
      this.off('request', seen)
    }
  }

  // ---- events
  on(event: string, fn: Listener) {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set())
    this.listeners.get(event)!.add(fn)
    if (event === 'popup' || event === 'close') this.watchWindows()
    return this
  }
  off(event: string, fn: Listener) { this.listeners.get(event)?.delete(fn); return this }
  once(event: string, fn: Listener) {
    const once = ((a: never) => { this.off(event, once); fn(a) }) as Listener
    return this.on(event, once)
  }
  private emit(event: string, arg: unknown) {
    for (const l of [...(this.listeners.get(event) ?? [])]) l(arg as never)
    if (event !== 'popup' && event !== 'close') this.ctx.emit(event, arg)
  }

  /** Hands what the page recorded to the listeners. */
  async drain(): Promise<void> {
    if (this.closed || !this.session || this.pumping) return
    this.pumping = true
    try {
      const [href, events] = await this.serial(() =>
        this.driver.executeScript('return [location.href, window.__e2e ? window.__e2e.take() : []]')) as [string, RecordedEvent[]]
      this.lastUrl = href
      for (const e of events) this.dispatch(e)
    } catch {
      // Between documents: the next round reads what the new one recorded.
    } finally {
      this.pumping = false
    }
  }
  private dispatch(e: RecordedEvent) {
    switch (e.type) {
      case 'request': {
        const r = new WkRequest(e)
        this.requests.set(e.seq, r)
        this.emit('request', r)
        break
      }
      case 'response': {
        const req = this.requests.get(e.ref!) ?? new WkRequest({ ...e, type: 'request' })
        const res = new WkResponse(e, req)
        req.answer = res
        for (const w of req.waiters.splice(0)) w(res)
        this.emit('response', res)
        break
      }
      case 'websocket':
      case 'framesent': {
        let ws = this.sockets.get(e.socket!)
        if (!ws) {
          ws = new WkSocket(e.url!)
          this.sockets.set(e.socket!, ws)
          this.emit('websocket', ws)
        }
        if (e.type === 'framesent') ws.emit(new WkFrame(e.payload ?? ''))
        break
      }
      case 'console': this.emit('console', new WkConsoleMessage(e)); break
      case 'worker': this.emit('worker', { url: () => e.url! }); break
      case 'pageerror': this.emit('pageerror', new Error(e.text!.replace(/^\w*Error: /, ''))); break
    }
  }

  private waitForEventOf<T>(event: string, pred: (x: T) => boolean | Promise<boolean>, timeout = DEFAULT_TIMEOUT): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const timer = setTimeout(() => { this.off(event, l); reject(new Error(`timed out waiting for ${event}`)) }, timeout)
      const l = (async (x: T) => {
        if (await pred(x)) { clearTimeout(timer); this.off(event, l); resolve(x) }
      }) as Listener
      this.on(event, l)
    })
  }
  waitForRequest(pred: TextLike | ((r: WkRequest) => boolean), opts: { timeout?: number } = {}) {
    return this.waitForEventOf<WkRequest>('request', urlPred(pred), opts.timeout)
  }
  waitForResponse(pred: TextLike | ((r: WkResponse) => boolean), opts: { timeout?: number } = {}) {
    return this.waitForEventOf<WkResponse>('response', urlPred(pred), opts.timeout)
  }
  /** A download is the next file that the engine finishes writing in the session's download folders. */
  async waitForEvent(event: 'popup' | 'close', opts?: { timeout?: number }): Promise<WkPage>
  async waitForEvent(event: 'download', opts?: { timeout?: number }): Promise<WkDownload>
  async waitForEvent(event: string, opts: { timeout?: number } = {}): Promise<WkDownload | WkPage> {
    if (event === 'popup' || event === 'close') {
      if (event === 'close' && this.closed) return this
      return this.waitForEventOf<WkPage>(event, () => true, opts.timeout)
    }
    if (event !== 'download') throw new Error(`waitForEvent('${event}') is not available in the WebKitGTK layer`)
    const dirs = this.session!.downloadDirs
    const list = () => dirs.flatMap((d) => readdirSync(d, { withFileTypes: true }).filter((f) => f.isFile()).map((f) => path.join(d, f.name)))
    const before = new Set(list())
    const until = Date.now() + (opts.timeout ?? DEFAULT_TIMEOUT)
    let seen: { file: string; size: number } | null = null
    for (;;) {
      await sleep(100)
      const fresh = list().filter((f) => !before.has(f) && !/\.(wkdownload|part|download)$/.test(f))
      if (fresh.length) {
        const size = statSync(fresh[0]).size
        // Whole once its size holds for a round.
        if (seen?.file === fresh[0] && seen.size === size) return new WkDownload(fresh[0])
        seen = { file: fresh[0], size }
      }
      if (Date.now() > until) throw new Error('no download within the time')
    }
  }

  // ---- locators
  locator(selector: string | WkLocator, opts?: LocatorOptions) { return new WkLocator(this, []).locator(selector, opts) }
  getByTestId(id: string) { return new WkLocator(this, []).getByTestId(id) }
  getByRole(role: string, opts?: RoleOptions) { return new WkLocator(this, []).getByRole(role, opts) }
  getByText(t: TextLike, opts?: { exact?: boolean }) { return new WkLocator(this, []).getByText(t, opts) }
  getByLabel(t: TextLike, opts?: { exact?: boolean }) { return new WkLocator(this, []).getByLabel(t, opts) }
  getByPlaceholder(t: TextLike, opts?: { exact?: boolean }) { return new WkLocator(this, []).getByPlaceholder(t, opts) }
  getByTitle(t: TextLike, opts?: { exact?: boolean }) { return new WkLocator(this, []).getByTitle(t, opts) }
  getByAltText(t: TextLike, opts?: { exact?: boolean }) { return new WkLocator(this, []).getByAltText(t, opts) }
  waitForSelector(selector: string, opts?: WaitOptions) { return this.locator(selector).waitFor(opts) }
  // The page's shortcuts for a selector's first element.
  $eval<R, A>(selector: string, fn: (el: Element, arg: A) => R, arg?: A) { return this.locator(selector).first().evaluate(fn, arg) }
  $$eval<R, A>(selector: string, fn: (els: Element[], arg: A) => R, arg?: A) { return this.locator(selector).evaluateAll(fn, arg) }
  click(selector: string, o?: ClickOptions) { return this.locator(selector).first().click(o) }
  dblclick(selector: string, o?: ClickOptions) { return this.locator(selector).first().dblclick(o) }
  hover(selector: string, o?: { position?: { x: number; y: number }; force?: boolean }) { return this.locator(selector).first().hover(o) }
  focus(selector: string) { return this.locator(selector).first().focus() }
  fill(selector: string, value: string) { return this.locator(selector).first().fill(value) }
  press(selector: string, key: string) { return this.locator(selector).first().press(key) }
  type(selector: string, text: string) { return this.locator(selector).first().pressSequentially(text) }
  textContent(selector: string) { return this.locator(selector).first().textContent() }
  innerText(selector: string) { return this.locator(selector).first().innerText() }
  inputValue(selector: string) { return this.locator(selector).first().inputValue() }
  getAttribute(selector: string, name: string) { return this.locator(selector).first().getAttribute(name) }
  isVisible(selector: string) { return this.locator(selector).first().isVisible() }
  check(selector: string) { return this.locator(selector).first().check() }
  async dispatchEvent(selector: string, type: string, init?: unknown) { return this.locator(selector).dispatchEvent(type, init) }

  /** Pointer and keys as one list of input actions, sent in one call. */
  actions(build: (a: ReturnType<WebDriver['actions']>) => void): Promise<void> {
    return this.serial(async () => {
      const a = this.driver.actions({ async: true })
      build(a)
      await a.perform()
    })
  }
}

/** A selector's parts: "css >> nth=0 >> text=Buy" and the like. */
function selectorSteps(selector: string): Step[] {
  return selector.split(/\s+>>\s+/).map((part): Step => {
    const m = /^(\w+)=(.*)$/s.exec(part)
    switch (m?.[1]) {
      case 'xpath': return { k: 'xpath', s: m[2] }
      case 'css': return { k: 'css', s: m[2] }
      case 'nth': return { k: 'nth', i: Number(m[2]) }
      case 'visible': return { k: 'filter', visible: m[2] === 'true' }
      case 'text': {
        const quoted = /^"(.*)"$/s.exec(m[2])
        return { k: 'text', m: match(quoted ? quoted[1] : m[2]), exact: !!quoted }
      }
      default: return { k: 'css', s: part }
    }
  })
}

function urlPred<T extends { url(): string }>(pred: TextLike | ((r: T) => boolean)): (r: T) => boolean | Promise<boolean> {
  if (typeof pred === 'function') return pred
  if (pred instanceof RegExp) return (r) => pred.test(r.url())
  return (r) => r.url() === pred || r.url().endsWith(pred)
}

class WkMouse {
  x = 0
  y = 0
  constructor(private readonly page: WkPage) {}
  async move(x: number, y: number, opts: { steps?: number } = {}) {
    const steps = Math.max(1, opts.steps ?? 1)
    const [x0, y0] = [this.x, this.y]
    await this.page.actions((a) => {
      for (let i = 1; i <= steps; i++) {
        const at = this.page.clamp(x0 + ((x - x0) * i) / steps, y0 + ((y - y0) * i) / steps)
        a.move({ ...at, origin: Origin.VIEWPORT, duration: 0 })
      }
    })
    this.x = x
    this.y = y
  }
  down(opts: { button?: ButtonName } = {}) { return this.page.actions((a) => { a.press(BUTTONS[opts.button ?? 'left']) }) }
  up(opts: { button?: ButtonName } = {}) { return this.page.actions((a) => { a.release(BUTTONS[opts.button ?? 'left']) }) }
  async click(x: number, y: number, opts: { button?: ButtonName; clickCount?: number; delay?: number } = {}) {
    const b = BUTTONS[opts.button ?? 'left']
    await this.page.actions((a) => {
      a.move({ ...this.page.clamp(x, y), origin: Origin.VIEWPORT, duration: 0 })
      for (let i = 0; i < (opts.clickCount ?? 1); i++) {
        a.press(b)
        if (opts.delay) a.pause(opts.delay)
        a.release(b)
      }
    })
    this.x = x
    this.y = y
  }
  dblclick(x: number, y: number, opts: { button?: ButtonName } = {}) { return this.click(x, y, { ...opts, clickCount: 2 }) }
  async wheel(deltaX: number, deltaY: number) {
    await this.page.actions((a) => {
      a.scroll(Math.round(this.x), Math.round(this.y), Math.round(deltaX), Math.round(deltaY), Origin.VIEWPORT)
    })
  }
}

class WkKeyboard {
  constructor(private readonly page: WkPage) {}
  press(combo: string, opts: { delay?: number } = {}) {
    const keys = chord(combo)
    return this.page.actions((a) => {
      for (const k of keys) a.keyDown(k)
      if (opts.delay) a.pause(opts.delay)
      for (const k of [...keys].reverse()) a.keyUp(k)
    })
  }
  down(key: string) { return this.page.actions((a) => { a.keyDown(keyOf(key)) }) }
  up(key: string) { return this.page.actions((a) => { a.keyUp(keyOf(key)) }) }
  type(text: string) { return this.page.actions((a) => { a.sendKeys(text) }) }
  insertText(text: string) { return this.type(text) }
}

interface LocatorOptions { hasText?: TextLike; hasNotText?: TextLike; has?: WkLocator; hasNot?: WkLocator }
interface RoleOptions {
  name?: TextLike; exact?: boolean; checked?: boolean; pressed?: boolean; selected?: boolean; expanded?: boolean
  includeHidden?: boolean; level?: number
}
interface WaitOptions { state?: 'attached' | 'detached' | 'visible' | 'hidden'; timeout?: number }
interface ClickOptions {
  button?: ButtonName; clickCount?: number; position?: { x: number; y: number }; force?: boolean; timeout?: number
  modifiers?: string[]; delay?: number; trial?: boolean
}

interface Aim { x: number; y: number; reaches: boolean; visible: boolean; enabled: boolean }

export class WkLocator {
  constructor(readonly page: WkPage, readonly steps: Step[]) {}
  private with(...more: Step[]) { return new WkLocator(this.page, [...this.steps, ...more]) }
  private filterStep(o: LocatorOptions = {}): Step[] {
    if (!o.hasText && !o.hasNotText && !o.has && !o.hasNot) return []
    return [{
      k: 'filter',
      ...(o.hasText !== undefined ? { hasText: match(o.hasText) } : {}),
      ...(o.hasNotText !== undefined ? { hasNotText: match(o.hasNotText) } : {}),
      ...(o.has ? { has: o.has.steps } : {}),
      ...(o.hasNot ? { hasNot: o.hasNot.steps } : {}),
    }]
  }
  toString() { return `locator(${JSON.stringify(this.steps)})` }

  locator(selector: string | WkLocator, opts?: LocatorOptions): WkLocator {
    if (selector instanceof WkLocator) return this.with(...selector.steps, ...this.filterStep(opts))
    return this.with(...selectorSteps(selector), ...this.filterStep(opts))
  }
  getByTestId(id: string) { return this.with({ k: 'testid', id }) }
  getByRole(role: string, o: RoleOptions = {}) {
    const { name, ...rest } = o
    return this.with({ k: 'role', role, ...rest, ...(name !== undefined ? { name: match(name) } : {}) })
  }
  getByText(t: TextLike, o: { exact?: boolean } = {}) { return this.with({ k: 'text', m: match(t), exact: !!o.exact }) }
  getByLabel(t: TextLike, o: { exact?: boolean } = {}) { return this.with({ k: 'label', m: match(t), exact: !!o.exact }) }
  getByPlaceholder(t: TextLike, o: { exact?: boolean } = {}) { return this.with({ k: 'placeholder', m: match(t), exact: !!o.exact }) }
  getByTitle(t: TextLike, o: { exact?: boolean } = {}) { return this.with({ k: 'title', m: match(t), exact: !!o.exact }) }
  getByAltText(t: TextLike, o: { exact?: boolean } = {}) { return this.with({ k: 'alt', m: match(t), exact: !!o.exact }) }
  filter(o: LocatorOptions & { visible?: boolean } = {}) {
    const steps = this.filterStep(o)
    if (o.visible !== undefined) steps.push({ k: 'filter', visible: o.visible })
    return this.with(...steps)
  }
  and(other: WkLocator) { return this.with({ k: 'and', steps: other.steps }) }
  or(other: WkLocator) { return this.with({ k: 'or', steps: other.steps }) }
  first() { return this.with({ k: 'nth', i: 0 }) }
  last() { return this.with({ k: 'nth', i: -1 }) }
  nth(i: number) { return this.with({ k: 'nth', i }) }

  // ---- reading (no waiting, as the browser tests' reads of a state)
  private read<T>(body: string, ...args: unknown[]): Promise<T> {
    return this.page.script<T>(`const els = window.__e2e.resolve(arguments[0]); const el = els[0];\n${body}`, this.steps, ...args)
  }
  count() { return this.read<number>('return els.length') }
  isVisible() { return this.read<boolean>('return !!el && window.__e2e.visible(el)') }
  async isHidden() { return !(await this.isVisible()) }
  isEnabled() { return this.read<boolean>("return !!el && !el.disabled && el.getAttribute('aria-disabled') !== 'true'") }
  async isDisabled() { return !(await this.isEnabled()) }
  async isChecked() {
    await this.waitFor({ state: 'attached' })
    return this.read<boolean>("return el.getAttribute('aria-checked') === 'true' || el.checked === true")
  }
  async all(): Promise<WkLocator[]> {
    const n = await this.count()
    return Array.from({ length: n }, (_, i) => this.nth(i))
  }
  allTextContents() { return this.read<string[]>('return els.map((e) => e.textContent ?? "")') }
  allInnerTexts() { return this.read<string[]>('return els.map((e) => e.innerText ?? "")') }

  // ---- reading one element (waits for it, as the browser tests' reads do)
  private async one<T>(body: string, timeout?: number, ...args: unknown[]): Promise<T> {
    await this.waitFor({ state: 'attached', timeout })
    return this.read<T>(body, ...args)
  }
  textContent(o: { timeout?: number } = {}) { return this.one<string | null>('return el ? el.textContent : null', o.timeout) }
  innerText(o: { timeout?: number } = {}) { return this.one<string>('return el ? el.innerText : ""', o.timeout) }
  inputValue(o: { timeout?: number } = {}) { return this.one<string>('return el ? el.value : ""', o.timeout) }
  getAttribute(name: string, o: { timeout?: number } = {}) { return this.one<string | null>('return el ? el.getAttribute(arguments[1]) : null', o.timeout, name) }
  async boundingBox(o: { timeout?: number } = {}) {
    return this.one<{ x: number; y: number; width: number; height: number } | null>(
      'if (!el) return null; const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }', o.timeout)
  }
  async evaluate<R, A>(fn: (el: Element, arg: A) => R, arg?: A, o: { timeout?: number } = {}): Promise<R> {
    return this.one<R>(`return (${fn.toString()})(el, arguments[1])`, o.timeout, arg === undefined ? null : arg)
  }
  async evaluateAll<R, A>(fn: (els: Element[], arg: A) => R, arg?: A): Promise<R> {
    return this.read<R>(`return (${fn.toString()})(els, arguments[1])`, arg === undefined ? null : arg)
  }

  async waitFor(o: WaitOptions = {}): Promise<void> {
    const state = o.state ?? 'visible'
    const until = Date.now() + (o.timeout ?? DEFAULT_TIMEOUT)
    for (;;) {
      const [n, vis] = await this.read<[number, boolean]>('return [els.length, !!el && window.__e2e.visible(el)]')
      const ok = state === 'attached' ? n > 0 : state === 'detached' ? n === 0 : state === 'visible' ? vis : !vis
      if (ok) return
      if (Date.now() > until) throw new Error(`${this} did not become ${state} within ${o.timeout ?? DEFAULT_TIMEOUT} ms`)
      await sleep(100)
    }
  }

  // ---- acting
  /** Waits until a pointer at the element reaches it, then returns where. */
  private async aim(o: { position?: { x: number; y: number }; force?: boolean; timeout?: number } = {}): Promise<Aim> {
    const until = Date.now() + (o.timeout ?? DEFAULT_TIMEOUT)
    let last: Aim | null = null
    for (;;) {
      last = await this.read<Aim | null>('return el ? window.__e2e.aim(el, arguments[1]) : null', o.position ?? null)
      if (last && (o.force || (last.visible && last.enabled && last.reaches))) return last
      if (Date.now() > until) {
        throw new Error(`${this}: ${last ? `not actionable (visible ${last.visible}, enabled ${last.enabled}, reached ${last.reaches})` : 'no element'}`)
      }
      await sleep(100)
    }
  }
  async click(o: ClickOptions = {}) {
    const until = Date.now() + (o.timeout ?? DEFAULT_TIMEOUT)
    for (;;) {
      const at = await this.aim({ ...o, timeout: Math.max(0, until - Date.now()) })
      const on = await this.pressAt(at, o)
      this.page.mouse.x = at.x
      this.page.mouse.y = at.y
      // Something moved over the element between the aim and the press, which
      // reached nothing: aim again.
      if (on === null || on === 'element' || o.force) return
      if (Date.now() > until) throw new Error(`${this}: the press landed on ${on}`)
    }
  }
  private async pressAt(at: Aim, o: ClickOptions): Promise<string | null> {
    const mods = (o.modifiers ?? []).map(keyOf)
    const b = BUTTONS[o.button ?? 'left']
    // The keys go down in a call of their own: in one call the engine takes them
    // in the same tick as the pointer's first move, and the press misses them.
    if (mods.length) await this.page.actions((a) => { for (const m of mods) a.keyDown(m) })
    await this.read('if (el) window.__e2e.arm(el)')
    try {
      await this.page.actions((a) => {
        a.move({ x: Math.round(at.x), y: Math.round(at.y), origin: Origin.VIEWPORT, duration: 0 })
        for (let i = 0; i < (o.clickCount ?? 1); i++) {
          a.press(b)
          if (o.delay) a.pause(o.delay)
          a.release(b)
        }
      })
    } finally {
      if (mods.length) await this.page.actions((a) => { for (const m of [...mods].reverse()) a.keyUp(m) })
    }
    // A click that leaves the page (a navigation, a closed window) has nothing to say.
    return this.read<string | null>('return window.__e2e.landed()').catch(() => null)
  }
  dblclick(o: ClickOptions = {}) { return this.click({ ...o, clickCount: 2 }) }
  async hover(o: { position?: { x: number; y: number }; force?: boolean; timeout?: number } = {}) {
    const at = await this.aim(o)
    await this.page.mouse.move(at.x, at.y)
  }
  async tap(o: ClickOptions = {}) { return this.click(o) }
  async focus() { await this.one('el.focus()') }
  async blur() { await this.one('el.blur()') }
  async scrollIntoViewIfNeeded() { await this.one("el.scrollIntoView({ block: 'center' })") }
  async dispatchEvent(type: string, init: unknown = {}) {
    await this.one(`
      const init = Object.assign({ bubbles: true, cancelable: true, composed: true }, arguments[2] || {});
      const type = arguments[1];
      const ev = /^(click|dblclick|mouse|contextmenu)/.test(type) ? new MouseEvent(type, init)
        : /^pointer/.test(type) ? new PointerEvent(type, init)
        : /^key/.test(type) ? new KeyboardEvent(type, init)
        : /^(focus|blur)/.test(type) ? new FocusEvent(type, init)
        : /^drag|^drop/.test(type) ? new DragEvent(type, init) : new Event(type, init);
      el.dispatchEvent(ev)`, undefined, type, init)
  }
  /** Types into the element what a user would, replacing what it held. */
  async fill(value: string, o: { timeout?: number; force?: boolean } = {}) {
    await this.aim({ ...o, force: true })
    await this.one(`
      el.focus();
      if (el.isContentEditable) { document.getSelection().selectAllChildren(el) }
      else if (typeof el.select === 'function') { try { el.select() } catch {} }`)
    await this.page.keyboard.press('Control+a')
    await this.page.actions((a) => { if (value === '') a.sendKeys(Key.BACK_SPACE); else a.sendKeys(value) })
    // The engine may drop keys a page handles slowly; what counts is the value.
    const held = await this.read<string | null>('return el && "value" in el ? el.value : null')
    if (held !== null && held !== value && !(await this.read<boolean>("return el.type === 'number'"))) {
      await this.read(`
        const set = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set;
        set.call(el, arguments[1]); el.dispatchEvent(new Event('input', { bubbles: true }))`, value)
    }
  }
  async clear() { return this.fill('') }
  async press(key: string, o: { delay?: number } = {}) {
    await this.one('el.focus()')
    await this.page.keyboard.press(key, o)
  }
  async pressSequentially(text: string) {
    await this.one('el.focus()')
    await this.page.keyboard.type(text)
  }
  type(text: string) { return this.pressSequentially(text) }
  async check() { if (!(await this.isChecked())) await this.click() }
  async uncheck() { if (await this.isChecked()) await this.click() }
  async setChecked(v: boolean) { return v ? this.check() : this.uncheck() }
  async selectOption(value: string | string[] | { label?: string; value?: string }) {
    await this.one(`
      const want = [].concat(arguments[1]).map((v) => typeof v === 'string' ? v : (v.value ?? v.label));
      for (const o of el.options) o.selected = want.includes(o.value) || want.includes(o.label);
      el.dispatchEvent(new Event('input', { bubbles: true })); el.dispatchEvent(new Event('change', { bubbles: true }))`, undefined, value)
  }
  async setInputFiles(files: { name: string; mimeType: string; buffer: Buffer } | { name: string; mimeType: string; buffer: Buffer }[]) {
    const list = ([] as { name: string; mimeType: string; buffer: Buffer }[]).concat(files)
      .map((f) => ({ name: f.name, type: f.mimeType, b64: f.buffer.toString('base64') }))
    await this.one(`
      const dt = new DataTransfer();
      for (const f of arguments[1]) {
        const bin = atob(f.b64); const bytes = new Uint8Array(bin.length);
        for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
        dt.items.add(new File([bytes], f.name, { type: f.type }));
      }
      el.files = dt.files;
      el.dispatchEvent(new Event('input', { bubbles: true })); el.dispatchEvent(new Event('change', { bubbles: true }))`, undefined, list)
  }
  /** The driver's handle of the element, for what only the driver does. */
  async element(): Promise<WebElement> {
    await this.waitFor({ state: 'attached' })
    return this.page.script<WebElement>('return window.__e2e.resolve(arguments[0])[0]', this.steps)
  }
}

export interface ContextOptions { viewport?: { width: number; height: number }; deviceScaleFactor?: number }

export class WkContext {
  initScript?: string
  readonly pagesOpen: WkPage[] = []
  /** The drivers of this context's pages, which take an init script added later for their next page. */
  readonly sessions = new Set<WkSession>()
  readonly lanes = new Map<WkSession, Lane>()
  private readonly listeners = new Map<string, Set<Listener>>()
  constructor(readonly browser: WkBrowser, readonly options: ContextOptions) {}
  async newPage(): Promise<WkPage> {
    const p = new WkPage(this)
    this.pagesOpen.push(p)
    return p
  }
  pages() { return this.pagesOpen.filter((p) => !p.isClosed()) }
  async addInitScript(script: (() => void) | string) {
    const src = typeof script === 'string' ? script : `(${script.toString()})()`
    this.initScript = (this.initScript ? this.initScript + '\n;' : '') + src
    for (const s of this.sessions) s.setInitScript([this.initScript, this.fixedTime].filter(Boolean).join('\n;'))
  }
  on(event: string, fn: Listener) {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set())
    this.listeners.get(event)!.add(fn)
    if (event === 'page') for (const p of this.pages()) p.on('popup', () => undefined)
    return this
  }
  off(event: string, fn: Listener) { this.listeners.get(event)?.delete(fn); return this }
  waitForEvent(event: 'page', o: { timeout?: number } = {}): Promise<WkPage> {
    if (event !== 'page') throw new Error(`context.waitForEvent('${event}') is not available in the WebKitGTK layer`)
    return new Promise<WkPage>((resolve, reject) => {
      const timer = setTimeout(() => { this.off('page', l); reject(new Error('timed out waiting for page')) }, o.timeout ?? DEFAULT_TIMEOUT)
      const l = ((p: WkPage) => { clearTimeout(timer); this.off('page', l); resolve(p) }) as Listener
      this.on('page', l)
    })
  }
  /** The product's host lets its pages use the clipboard; there is nothing more to grant. */
  async grantPermissions(_permissions: string[]) {}
  emit(event: string, arg: unknown) { for (const l of [...(this.listeners.get(event) ?? [])]) l(arg as never) }
  async route(): Promise<void> {
    throw new Error('request routing is not available in the WebKitGTK layer')
  }
  async close() {
    // The windows of a host first, then the host.
    await Promise.all(this.pagesOpen.filter((p) => p.lane?.owner !== p).map((p) => p.close()))
    await Promise.all(this.pagesOpen.map((p) => p.close()))
  }
  readonly clock = {
    /** Date reads `time` from now on, in every page of the context and the pages it loads later; timers still run. */
    setFixedTime: async (time: number | Date) => {
      const at = typeof time === 'number' ? time : time.getTime()
      const fix = `(() => {
        const at = ${at}; const D = window.__e2eDate || Date; window.__e2eDate = D;
        class Fixed extends D { constructor(...a) { if (a.length) super(...a); else super(at) } static now() { return at } }
        window.Date = Fixed })()`
      this.fixedTime = fix
      for (const s of this.sessions) s.setInitScript([this.initScript, fix].filter(Boolean).join('\n;'))
      await Promise.all(this.pages().map((p) => p.evaluate(fix)))
    },
  }
  private fixedTime?: string
}

export class WkBrowser {
  readonly contexts: WkContext[] = []
  constructor(readonly serverUrl: string) {}
  async newContext(options: ContextOptions = {}) {
    const c = new WkContext(this, options)
    this.contexts.push(c)
    return c
  }
  async newPage(options: ContextOptions = {}) { return (await this.newContext(options)).newPage() }
  async close() { await Promise.all(this.contexts.map((c) => c.close())) }
  version() { return 'WebKitGTK' }
}
