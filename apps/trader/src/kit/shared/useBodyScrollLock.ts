import { getCurrentScope, onScopeDispose, toValue, watch, type MaybeRefOrGetter } from 'vue'

// One counter for the page: nested locks released in any order keep the page
// locked until the last one ends, and only then the original value returns.
let holders = 0
let savedOverflow = ''

function acquire() {
  if (holders === 0) {
    savedOverflow = document.body.style.overflow
    document.body.style.overflow = 'hidden'
  }
  holders += 1
}

function release() {
  if (holders === 0) return
  holders -= 1
  if (holders === 0) document.body.style.overflow = savedOverflow
}

/** Hides the body's overflow while the flag is true. */
export function useBodyScrollLock(locked: MaybeRefOrGetter<boolean | undefined>): void {
  let held = false
  const sync = (want: boolean) => {
    if (want && !held) acquire()
    if (!want && held) release()
    held = want
  }
  watch(() => !!toValue(locked), sync, { immediate: true })
  if (getCurrentScope()) onScopeDispose(() => sync(false))
}
