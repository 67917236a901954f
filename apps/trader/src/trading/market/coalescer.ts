/**
 * Per-key coalescing: later offers for a key only replace its pending value,
 * and the newest one is published when the beat fires, at most `delay` after
 * the first offer. Every coalescer of the same delay shares one beat, so the
 * prices and candles of all symbols that moved meanwhile are published in one
 * task: the page draws them in one frame instead of one frame per symbol.
 */
interface Flushable {
  flush(): void
}

const beats = new Map<number, { timer: ReturnType<typeof setTimeout>; due: Set<Flushable> }>()

function enlist(delay: number, who: Flushable) {
  let beat = beats.get(delay)
  if (!beat) {
    const due = new Set<Flushable>()
    beat = {
      due,
      timer: setTimeout(() => {
        beats.delete(delay)
        for (const c of due) c.flush()
      }, delay),
    }
    beats.set(delay, beat)
  }
  beat.due.add(who)
}

export function createCoalescer<K, V>(delay: number, publish: (key: K, value: V) => void) {
  const pending = new Map<K, V>()
  const self: Flushable = {
    flush() {
      // Offers made while publishing wait for the next beat.
      const batch = [...pending]
      pending.clear()
      for (const [key, value] of batch) {
        try {
          publish(key, value)
        } catch (e) {
          // One failing listener leaves the others' prices current; the error still surfaces.
          setTimeout(() => {
            throw e
          })
        }
      }
    },
  }

  return {
    offer(key: K, value: V) {
      pending.set(key, value)
      enlist(delay, self)
    },
    cancel(key: K) {
      pending.delete(key)
    },
    clear() {
      pending.clear()
    },
  }
}
