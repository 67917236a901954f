// Runs in every app page of the WebKitGTK layer before the page's own scripts
// (the test host's extension evaluates it). It keeps what a WebDriver session
// cannot see by itself, the requests the page sends, the frames its sockets
// send and its console errors, and finds elements the way the specs' locators
// name them. Everything lives on one hidden global, `__e2e`.
(() => {
  if (window.__e2e) return
  const KEEP = '__e2e_events'
  const events = []
  try {
    // What a page that went away had not handed over yet.
    const kept = sessionStorage.getItem(KEEP)
    if (kept) events.push(...JSON.parse(kept))
    sessionStorage.removeItem(KEEP)
  } catch {}
  addEventListener('pagehide', () => {
    try { if (events.length) sessionStorage.setItem(KEEP, JSON.stringify(events)) } catch {}
  })
  let seq = 0
  const push = (e) => { e.seq = ++seq; e.at = Date.now(); events.push(e) }
  const bodyText = (b) => {
    if (b == null) return null
    if (typeof b === 'string') return b
    if (b instanceof URLSearchParams) return b.toString()
    return null
  }
  const abs = (u) => { try { return new URL(String(u), location.href).href } catch { return String(u) } }

  const origFetch = window.fetch
  window.fetch = function (input, init) {
    const req = input instanceof Request ? input : null
    const url = abs(req ? req.url : input)
    const method = String(init?.method ?? req?.method ?? 'GET').toUpperCase()
    const headers = {}
    try {
      const h = new Headers(init?.headers ?? req?.headers ?? undefined)
      h.forEach((v, k) => { headers[k] = v })
    } catch {}
    const e = { type: 'request', url, method, headers, body: bodyText(init?.body), status: null }
    push(e)
    const p = origFetch.apply(this, arguments)
    p.then(async (r) => {
      e.status = r.status
      const res = { type: 'response', url, method, status: r.status, ref: e.seq, body: null }
      // JSON answers are small and whole; streams (the assistant's) are never read here.
      if ((r.headers.get('content-type') || '').includes('application/json')) {
        try { res.body = await r.clone().text() } catch {}
      }
      push(res)
    }, () => {})
    return p
  }
  const XHR = XMLHttpRequest.prototype
  const open = XHR.open
  const send = XHR.send
  XHR.open = function (method, url) {
    this.__e2e = { method: String(method).toUpperCase(), url: abs(url) }
    return open.apply(this, arguments)
  }
  XHR.send = function (body) {
    const info = this.__e2e
    if (info) {
      const e = { type: 'request', url: info.url, method: info.method, body: bodyText(body), status: null }
      push(e)
      this.addEventListener('loadend', () => {
        e.status = this.status
        push({ type: 'response', url: info.url, method: info.method, status: this.status, ref: e.seq })
      })
    }
    return send.apply(this, arguments)
  }
  const OrigWorker = window.Worker
  window.Worker = new Proxy(OrigWorker, {
    construct(target, args, newTarget) {
      push({ type: 'worker', url: abs(args[0]) })
      return Reflect.construct(target, args, newTarget)
    },
  })
  // Each socket by a number of its own: a reconnect opens another at the same address.
  const socketIds = new WeakMap()
  let sockets = 0
  const socketId = (ws) => {
    if (!socketIds.has(ws)) {
      socketIds.set(ws, ++sockets)
      push({ type: 'websocket', url: ws.url, socket: sockets })
    }
    return socketIds.get(ws)
  }
  const OrigSocket = window.WebSocket
  window.WebSocket = new Proxy(OrigSocket, {
    construct(target, args, newTarget) {
      const ws = Reflect.construct(target, args, newTarget)
      socketId(ws)
      return ws
    },
  })
  const wsSend = OrigSocket.prototype.send
  OrigSocket.prototype.send = function (data) {
    push({ type: 'framesent', url: this.url, socket: socketId(this), payload: typeof data === 'string' ? data : null })
    return wsSend.apply(this, arguments)
  }
  const text = (v) => {
    if (typeof v === 'string') return v
    if (v instanceof Error) return String(v)
    try { return typeof v === 'object' && v !== null ? JSON.stringify(v) : String(v) } catch { return String(v) }
  }
  // WebKit cancels a leaving document's loads before it unloads, and the page
  // hears of it ("Load failed", a lazy chunk or its stylesheet that never came); a
  // browser drops them unseen.
  let leaving = false
  addEventListener('beforeunload', () => { leaving = true })
  const cancelled = (t) => leaving && /Load failed|Unable to preload CSS|Importing a module script failed/.test(t)
  for (const level of ['error', 'warn']) {
    const orig = console[level]
    console[level] = function (...args) {
      const t = args.map(text).join(' ')
      if (!cancelled(t)) push({ type: 'console', level: level === 'warn' ? 'warning' : level, text: t })
      return orig.apply(this, args)
    }
  }
  addEventListener('error', (ev) => push({ type: 'pageerror', text: ev.error ? String(ev.error) : String(ev.message) }))
  addEventListener('unhandledrejection', (ev) => { if (!cancelled(String(ev.reason))) push({ type: 'pageerror', text: String(ev.reason) }) })

  // ---- locators
  const norm = (s) => String(s ?? '').replace(/\s+/g, ' ').trim()
  const matcher = (m, exact) => {
    if (m.re !== undefined) {
      const re = new RegExp(m.re, m.f)
      return (t) => { re.lastIndex = 0; return re.test(t) }
    }
    const want = norm(m.s)
    if (exact) return (t) => norm(t) === want
    const low = want.toLowerCase()
    return (t) => norm(t).toLowerCase().includes(low)
  }
  const visible = (el) => {
    if (!el.isConnected) return false
    const style = getComputedStyle(el)
    if (style.visibility !== 'visible') return false
    const r = el.getBoundingClientRect()
    if (r.width > 0 && r.height > 0) return true
    // display: contents takes no box of its own: its children decide.
    return style.display === 'contents' && [...el.children].some(visible)
  }
  const hiddenForAria = (el) => {
    for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
      if (e.getAttribute('aria-hidden') === 'true') return true
      const style = getComputedStyle(e)
      if (style.display === 'none') return true
    }
    return getComputedStyle(el).visibility !== 'visible'
  }
  const elementText = (el) => {
    if (el instanceof HTMLInputElement && ['button', 'submit', 'reset'].includes(el.type)) return el.value
    return el.textContent ?? ''
  }
  const SKIP_TEXT = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE', 'HEAD', 'HTML'])

  const implicitRole = (el) => {
    const tag = el.tagName
    const type = (el.getAttribute('type') || '').toLowerCase()
    switch (tag) {
      case 'BUTTON': return 'button'
      case 'A': case 'AREA': return el.hasAttribute('href') ? 'link' : null
      case 'INPUT':
        if (['button', 'submit', 'reset', 'image'].includes(type)) return 'button'
        if (type === 'checkbox') return 'checkbox'
        if (type === 'radio') return 'radio'
        if (type === 'range') return 'slider'
        if (type === 'number') return 'spinbutton'
        if (type === 'search') return el.hasAttribute('list') ? 'combobox' : 'searchbox'
        if (type === 'hidden' || type === 'file' || type === 'color' || type === 'date' || type === 'time') return null
        return el.hasAttribute('list') ? 'combobox' : 'textbox'
      case 'TEXTAREA': return 'textbox'
      case 'SELECT': return el.multiple || el.size > 1 ? 'listbox' : 'combobox'
      case 'OPTION': return 'option'
      case 'H1': case 'H2': case 'H3': case 'H4': case 'H5': case 'H6': return 'heading'
      case 'IMG': return el.getAttribute('alt') === '' ? 'presentation' : 'img'
      case 'DIALOG': return 'dialog'
      case 'UL': case 'OL': return 'list'
      case 'LI': return 'listitem'
      case 'TABLE': return 'table'
      case 'TR': return 'row'
      case 'TD': return 'cell'
      case 'TH': return 'columnheader'
      case 'NAV': return 'navigation'
      case 'MAIN': return 'main'
      case 'PROGRESS': return 'progressbar'
      case 'HR': return 'separator'
      case 'FORM': return 'form'
      case 'ARTICLE': return 'article'
    }
    return null
  }
  const roleOf = (el) => {
    const explicit = (el.getAttribute('role') || '').trim().split(/\s+/)[0]
    return explicit || implicitRole(el)
  }
  const NAME_FROM_CONTENT = new Set(['button', 'link', 'tab', 'menuitem', 'menuitemcheckbox', 'menuitemradio', 'option',
    'heading', 'cell', 'columnheader', 'rowheader', 'row', 'checkbox', 'radio', 'switch', 'treeitem', 'tooltip', 'gridcell'])
  const contentName = (el) => {
    let out = ''
    for (const n of el.childNodes) {
      if (n.nodeType === 3) out += n.textContent
      else if (n.nodeType === 1) {
        if (n.getAttribute('aria-hidden') === 'true' || getComputedStyle(n).display === 'none') continue
        const label = n.getAttribute('aria-label')
        if (label && label.trim()) out += ' ' + label + ' '
        else if (n.tagName === 'IMG') out += ' ' + (n.getAttribute('alt') || '') + ' '
        else {
          const inline = getComputedStyle(n).display.startsWith('inline')
          out += (inline ? '' : ' ') + contentName(n) + (inline ? '' : ' ')
        }
      }
    }
    return out
  }
  const labelsOf = (el) => {
    const out = []
    if (el.labels) for (const l of el.labels) out.push(l.textContent)
    return out
  }
  const accessibleName = (el, role) => {
    const by = el.getAttribute('aria-labelledby')
    if (by) {
      const t = by.split(/\s+/).map((id) => document.getElementById(id)?.textContent ?? '').join(' ')
      if (norm(t)) return norm(t)
    }
    const label = el.getAttribute('aria-label')
    if (label && norm(label)) return norm(label)
    if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) {
      if (el instanceof HTMLInputElement && ['button', 'submit', 'reset'].includes(el.type)) return norm(el.value)
      const labels = labelsOf(el).map(norm).filter(Boolean)
      if (labels.length) return labels.join(' ')
      if (el.title) return norm(el.title)
      return norm(el.getAttribute('placeholder'))
    }
    if (el.tagName === 'IMG') return norm(el.getAttribute('alt') || el.title)
    if (NAME_FROM_CONTENT.has(role)) {
      const t = norm(contentName(el))
      if (t) return t
    }
    return norm(el.title)
  }
  // The text, role and attribute engines look at the scope element itself too, as a reader does.
  const all = (scope) => (scope === document ? [...document.querySelectorAll('*')] : [scope, ...scope.querySelectorAll('*')])

  const byRole = (scope, step) => {
    const nameOk = step.name ? matcher(step.name, step.exact) : null
    return all(scope).filter((el) => {
      if (roleOf(el) !== step.role) return false
      if (!step.includeHidden && hiddenForAria(el)) return false
      if (step.checked !== undefined) {
        const c = el.getAttribute('aria-checked') ?? (el.checked ? 'true' : 'false')
        if ((c === 'true') !== step.checked) return false
      }
      if (step.pressed !== undefined && (el.getAttribute('aria-pressed') === 'true') !== step.pressed) return false
      if (step.selected !== undefined && (el.getAttribute('aria-selected') === 'true' || el.selected === true) !== step.selected) return false
      if (step.expanded !== undefined && (el.getAttribute('aria-expanded') === 'true') !== step.expanded) return false
      if (step.level !== undefined && Number(el.getAttribute('aria-level') ?? el.tagName.slice(1)) !== step.level) return false
      return !nameOk || nameOk(accessibleName(el, step.role))
    })
  }
  const byText = (scope, step) => {
    const ok = matcher(step.m, step.exact)
    const hits = all(scope).filter((el) => !SKIP_TEXT.has(el.tagName) && ok(elementText(el)))
    const set = new Set(hits)
    // The innermost element that holds the text, as a reader would point at it.
    return hits.filter((el) => ![...el.children].some((c) => set.has(c)))
  }
  const byAttr = (scope, attr, step) => {
    const ok = matcher(step.m, step.exact)
    return all(scope).filter((el) => el.hasAttribute(attr) && ok(el.getAttribute(attr)))
  }
  const byLabel = (scope, step) => {
    const ok = matcher(step.m, step.exact)
    return all(scope).filter((el) => {
      const label = el.getAttribute('aria-label')
      if (label && ok(label)) return true
      const by = el.getAttribute('aria-labelledby')
      if (by && ok(by.split(/\s+/).map((id) => document.getElementById(id)?.textContent ?? '').join(' '))) return true
      return labelsOf(el).some((t) => ok(t))
    })
  }
  const css = (scope, selector) => {
    let sel = selector
    let onlyVisible = false
    if (sel.includes(':visible')) { sel = sel.replace(/:visible/g, ''); onlyVisible = true }
    const found = [...scope.querySelectorAll(sel)]
    return onlyVisible ? found.filter(visible) : found
  }
  const xpath = (scope, expr) => {
    const r = document.evaluate(expr, scope, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null)
    const out = []
    for (let i = 0; i < r.snapshotLength; i++) if (r.snapshotItem(i).nodeType === 1) out.push(r.snapshotItem(i))
    return out
  }
  const inOrder = (list) => {
    const unique = [...new Set(list)]
    return unique.sort((a, b) => (a === b ? 0 : a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1))
  }
  const resolve = (steps, roots = [document]) => {
    let cur = roots
    for (const step of steps) {
      if (step.k === 'nth') {
        const i = step.i < 0 ? cur.length + step.i : step.i
        cur = cur[i] ? [cur[i]] : []
        continue
      }
      if (step.k === 'filter') {
        cur = cur.filter((el) => {
          if (step.visible !== undefined && visible(el) !== step.visible) return false
          if (step.hasText && !matcher(step.hasText, false)(elementText(el))) return false
          if (step.hasNotText && matcher(step.hasNotText, false)(elementText(el))) return false
          if (step.has && resolve(step.has, [el]).length === 0) return false
          if (step.hasNot && resolve(step.hasNot, [el]).length > 0) return false
          return true
        })
        continue
      }
      if (step.k === 'and') {
        const other = new Set(resolve(step.steps))
        cur = cur.filter((el) => other.has(el))
        continue
      }
      if (step.k === 'or') {
        cur = inOrder([...cur, ...resolve(step.steps)])
        continue
      }
      const next = []
      for (const scope of cur) {
        switch (step.k) {
          case 'css': next.push(...css(scope, step.s)); break
          case 'xpath': next.push(...xpath(scope, step.s)); break
          case 'testid': next.push(...scope.querySelectorAll(`[data-testid=${JSON.stringify(step.id)}]`)); break
          case 'role': next.push(...byRole(scope, step)); break
          case 'text': next.push(...byText(scope, step)); break
          case 'label': next.push(...byLabel(scope, step)); break
          case 'placeholder': next.push(...byAttr(scope, 'placeholder', step)); break
          case 'title': next.push(...byAttr(scope, 'title', step)); break
          case 'alt': next.push(...byAttr(scope, 'alt', step)); break
          default: throw new Error('unknown locator step ' + step.k)
        }
      }
      cur = inOrder(next)
    }
    return cur
  }

  // Where a pointer aims at an element: its middle (or `at` inside it), on the
  // viewport, once it is scrolled into view; and whether that point reaches it.
  // It is stable once its box stays the same over two frames, as a pointer needs it.
  const frames = (n) => new Promise((resolve) => {
    const timer = setTimeout(resolve, 200)
    const step = (k) => requestAnimationFrame(() => (k > 1 ? step(k - 1) : (clearTimeout(timer), resolve())))
    step(n)
  })
  const reachedAt = (el, r, at) => {
    const top = document.elementFromPoint(r.left + (at ? at.x : r.width / 2), r.top + (at ? at.y : r.height / 2))
    return !!top && (top === el || el.contains(top) || top.contains(el))
  }
  const aim = async (el, at) => {
    const inView = el.getBoundingClientRect()
    // Out of the view, or clipped by a scrolled box around it: scrolled to, as a browser's test driver does.
    if (inView.bottom < 0 || inView.right < 0 || inView.top > innerHeight || inView.left > innerWidth || !reachedAt(el, inView, at)) {
      el.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' })
    }
    const r0 = el.getBoundingClientRect()
    await frames(2)
    const r = el.getBoundingClientRect()
    const stable = r.x === r0.x && r.y === r0.y && r.width === r0.width && r.height === r0.height
    const x = r.left + (at ? at.x : r.width / 2)
    const y = r.top + (at ? at.y : r.height / 2)
    const reaches = reachedAt(el, r, at)
    return { x, y, reaches: reaches && stable && el.isConnected, visible: visible(el), enabled: !el.disabled && el.getAttribute('aria-disabled') !== 'true' }
  }

  // Where the next press lands: on the element aimed at, or elsewhere because
  // something moved over it after the aim. A press that lands elsewhere reaches
  // nothing, so the click can be aimed again, as a browser's test driver does.
  let pressed = null
  const PRESS = ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click', 'dblclick', 'auxclick', 'contextmenu']
  const swallow = (ev) => { ev.stopImmediatePropagation(); ev.preventDefault() }
  // Until the driver has pressed and released: the next aim's press must get through.
  const unswallow = () => { for (const type of PRESS) removeEventListener(type, swallow, true) }
  const arm = (el) => {
    unswallow()
    const p = { el, on: null }
    pressed = p
    addEventListener('pointerdown', (e) => {
      const t = e.target
      if (t === el || el.contains(t) || (t instanceof Node && t.contains(el))) { p.on = 'element'; return }
      p.on = String(t && (t.outerHTML || t)).slice(0, 200)
      for (const type of PRESS) addEventListener(type, swallow, true)
      swallow(e)
    }, { capture: true, once: true })
  }
  const landed = () => {
    const p = pressed
    pressed = null
    unswallow()
    return p ? p.on : null
  }

  Object.defineProperty(window, '__e2e', {
    value: Object.freeze({
      take: () => events.splice(0, events.length),
      resolve,
      visible,
      aim,
      arm,
      landed,
      text: elementText,
    }),
  })
})()
