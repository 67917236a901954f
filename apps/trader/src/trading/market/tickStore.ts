import { defineStore, storeToRefs } from 'pinia'
import { ref, shallowRef, triggerRef, watch } from 'vue'
import { log } from '@/core'
import { RealtimeSettings, useRealtimeConnection, type WsServerFrame } from '../connection'
import { createCoalescer } from './coalescer'
import { effectivePrice } from './marketPrice'
import { normalizeSymbolCode, useSpreadsStore } from './spreadsStore'
import type { MarketPrice, TickMessage } from './types'

/** Told every record published for a code, with the tick it was worked out from. */
export type PriceWatcher = (price: MarketPrice, tick: TickMessage) => void

const TICK = 'tick:'

/**
 * The window's one tick store: the book, the charts, the positions and every
 * other screen hold their tick topics here. It reads the window's connection
 * as it is; following the selected broker is left to `useMarketDataStore`, so
 * a chart's ticks do not point the connection anywhere.
 */
export const useTickStore = defineStore('marketTicks', () => {
  // Read straight from the map on every tick (store actions carry a wrapper).
  const { spreadsMap } = storeToRefs(useSpreadsStore())
  const ws = useRealtimeConnection()

  // Hot path: one map updated in place and triggered by hand per publication.
  const prices = shallowRef(new Map<string, MarketPrice>())
  const subscriptions = shallowRef(new Set<string>())
  const updateCounter = ref(0)
  const counts = new Map<string, number>()
  const watchers = new Map<string, Set<PriceWatcher>>()

  // Only the newest tick of a code waits; its record is worked out when it is
  // published, which gives the same record as working out every tick.
  const coalescer = createCoalescer<string, TickMessage>(RealtimeSettings.messageThrottle, (code, tick) => {
    const record = effectivePrice(code, tick, spreadsMap.value.get(normalizeSymbolCode(code)), prices.value.get(code)?.current)
    prices.value.set(code, record)
    triggerRef(prices)
    updateCounter.value += 1
    const set = watchers.get(code)
    if (set) for (const cb of [...set]) cb(record, tick)
  })

  function onTick(frame: WsServerFrame) {
    if (!frame.topic || !frame.data) {
      log.warn('⚠️ Invalid tick message:', frame)
      return
    }
    coalescer.offer(frame.topic.slice(TICK.length), frame.data as TickMessage)
  }

  const asList = (codes: string | string[]) => (Array.isArray(codes) ? codes : [codes])

  function subscribeTicks(codes: string | string[]) {
    for (const code of asList(codes)) {
      const count = counts.get(code) ?? 0
      counts.set(code, count + 1)
      if (count > 0) {
        log.info('⚠️ Already subscribed to:', code)
        continue
      }
      ws.subscribe(TICK + code, onTick)
      subscriptions.value.add(code)
    }
    triggerRef(subscriptions)
  }

  function unsubscribeTicks(codes: string | string[]) {
    for (const code of asList(codes)) {
      const count = counts.get(code)
      if (!count) continue
      if (count > 1) {
        counts.set(code, count - 1)
        continue
      }
      counts.delete(code)
      ws.unsubscribe(TICK + code, onTick)
      subscriptions.value.delete(code)
    }
    triggerRef(subscriptions)
  }

  // A new address makes the connection forget every topic: bring ours back.
  watch(ws.isConnected, (connected) => {
    if (!connected || subscriptions.value.size === 0) return
    log.info('✅ WebSocket conectado, re-suscribiendo a símbolos...')
    ws.subscribe([...subscriptions.value].map((code) => TICK + code), onTick)
  })

  function watchSymbol(code: string, callback: PriceWatcher): () => void {
    let set = watchers.get(code)
    if (!set) watchers.set(code, (set = new Set()))
    set.add(callback)
    return () => {
      set.delete(callback)
      if (set.size === 0 && watchers.get(code) === set) watchers.delete(code)
    }
  }

  const getPrice = (code: string) => prices.value.get(code)
  const getAllPrices = () => [...prices.value].map(([symbol, record]) => ({ symbol, ...record }))

  function cleanup() {
    coalescer.clear()
    for (const code of [...subscriptions.value]) ws.unsubscribe(TICK + code, onTick)
    counts.clear()
    subscriptions.value = new Set()
    prices.value = new Map()
  }

  return { prices, subscriptions, updateCounter, subscribeTicks, unsubscribeTicks, getPrice, getAllPrices, watchSymbol, cleanup }
})
