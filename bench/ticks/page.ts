// One page of the ticks benchmark. "bare" only parses each frame; "store"
// hands the same frames to the window's connection and the market-data
// store, as a socket's message events would.
import { createPinia, setActivePinia } from 'pinia'
import { createApp } from 'vue'
import { useAuthStore, useBrokerStore } from '@/core'
import { useMarketDataStore, useSpreadsStore, type AccountSpread } from '@/trading'

type Deliver = (event: { data: string }) => void

// Stands in for the page's WebSocket: opens at once, frames come from the loop.
class BenchSocket {
  static last: BenchSocket | null = null
  readyState = 0
  onopen: ((e: unknown) => void) | null = null
  onmessage: Deliver | null = null
  onclose: ((e: unknown) => void) | null = null
  onerror: ((e: unknown) => void) | null = null
  constructor(public url: string) {
    BenchSocket.last = this
    setTimeout(() => {
      this.readyState = 1
      this.onopen?.({})
    })
  }
  send() {}
  close() {
    this.readyState = 3
  }
}

const codes = (n: number) => Array.from({ length: n }, (_, i) => `SYM${String(i + 1).padStart(3, '0')}`)

// Eight frames per symbol, round-robin over the symbols, as the server writes them.
function framePool(n: number): string[] {
  const out: string[] = []
  for (let k = 0; k < 8; k++) {
    for (const [i, code] of codes(n).entries()) {
      const bid = 1 + i / 1000 + k / 100000
      const ask = bid + 0.0001
      out.push(JSON.stringify({
        op: 'push',
        topic: `tick:${code}`,
        data: { symbol: code, bid, ask, mid: (bid + ask) / 2, p: (bid + ask) / 2, spread: 1, spreadBalance: 0.5, v: k, ts: 1_700_000_000_000 + k },
      }))
    }
  }
  return out
}

// A timer hop: the publication timers that are due run before the next slice.
const yieldToLoop = () => new Promise<void>((resolve) => setTimeout(resolve, 0))

// Frames as fast as the page takes them, in 4 ms slices with the event loop
// (and so the publication timers) running between slices. The page's busy
// time is read by the driver from the browser.
async function saturate(seconds: number, deliver: Deliver, pool: string[]) {
  await yieldToLoop()
  const start = performance.now()
  const end = start + seconds * 1000
  // Baseline of the publication rate: a bare 100 ms timer chain on the same loaded thread.
  let timerHops = 0
  const hop = () => {
    if (performance.now() >= end) return
    timerHops++
    setTimeout(hop, 100)
  }
  setTimeout(hop, 100)
  let frames = 0
  let i = 0
  const event = { data: '' }
  while (performance.now() < end) {
    const sliceEnd = Math.min(end, performance.now() + 4)
    while (performance.now() < sliceEnd) {
      for (let b = 0; b < 32; b++) {
        event.data = pool[i]
        deliver(event)
        if (++i === pool.length) i = 0
      }
      frames += 32
    }
    await yieldToLoop()
  }
  return { frames, ms: performance.now() - start, timerHops }
}

let sink = 0
const bare: Deliver = (e) => {
  sink += (JSON.parse(e.data) as { data: { bid: number } }).data.bid
}

let storeReady: Promise<ReturnType<typeof useMarketDataStore>> | null = null
function storePage() {
  storeReady ??= (async () => {
    ;(window as unknown as { WebSocket: unknown }).WebSocket = BenchSocket
    const pinia = createPinia()
    createApp({}).use(pinia)
    setActivePinia(pinia)
    useBrokerStore().setBroker({ uuid: 'bench', name: 'Bench', server: 'bench.invalid' })
    useAuthStore().token = 'bench'
    const spreads = new Map<string, AccountSpread>()
    for (const code of codes(500)) spreads.set(code, { symbol: code, spread_real_points: 10, spread_real_raw: 0.001, spread_balance: 0.5 })
    useSpreadsStore().spreadsMap = spreads
    const store = useMarketDataStore()
    while (store.state !== 'connected') await new Promise((r) => setTimeout(r, 5))
    return store
  })()
  return storeReady
}

async function run(mode: 'bare' | 'store', symbols: number, seconds: number) {
  const pool = framePool(symbols)
  if (mode === 'bare') return { ...(await saturate(seconds, bare, pool)), publications: 0, sink }
  const store = await storePage()
  store.subscribeTicks(codes(symbols))
  const before = store.updateCounter
  const deliver: Deliver = (e) => BenchSocket.last!.onmessage!(e)
  const result = await saturate(seconds, deliver, pool)
  const publications = store.updateCounter - before
  store.cleanup()
  return { ...result, publications, sink }
}

;(window as unknown as { runBench: typeof run }).runBench = run
