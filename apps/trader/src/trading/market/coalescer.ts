/**
 * Per-key coalescing: the first value offered for a key starts its timer,
 * later offers only replace the pending value, and the newest one is
 * published when the timer fires.
 */
export function createCoalescer<K, V>(delay: number, publish: (key: K, value: V) => void) {
  const pending = new Map<K, V>()
  const timers = new Map<K, ReturnType<typeof setTimeout>>()

  function flush(key: K) {
    timers.delete(key)
    const value = pending.get(key) as V
    pending.delete(key)
    publish(key, value)
  }

  return {
    offer(key: K, value: V) {
      pending.set(key, value)
      if (!timers.has(key)) timers.set(key, setTimeout(() => flush(key), delay))
    },
    cancel(key: K) {
      const t = timers.get(key)
      if (t !== undefined) clearTimeout(t)
      timers.delete(key)
      pending.delete(key)
    },
    clear() {
      for (const t of timers.values()) clearTimeout(t)
      timers.clear()
      pending.clear()
    },
  }
}
