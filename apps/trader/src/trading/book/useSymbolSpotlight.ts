import { getCurrentInstance, onBeforeUnmount, readonly, ref } from 'vue'
import { log } from '@/core'
import type { SpotlightSelection } from './spotlightLogic'

// One spotlight per window, whoever opens it.
const isOpen = ref(false)
const selection = ref<SpotlightSelection | null>(null)
let users = 0

function openSpotlight() {
  isOpen.value = true
  log.info('🔍 Spotlight opened')
}

function closeSpotlight() {
  isOpen.value = false
  log.info('🔍 Spotlight closed')
}

function onKeydown(e: KeyboardEvent) {
  if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'k') {
    e.preventDefault()
    openSpotlight()
  } else if (e.key === 'Escape' && isOpen.value) {
    closeSpotlight()
  }
}

/** Shared open state and selection; the window listens for Ctrl/Cmd+K while any caller is mounted. */
export function useSymbolSpotlight() {
  if (getCurrentInstance()) {
    if (users++ === 0) window.addEventListener('keydown', onKeydown)
    onBeforeUnmount(() => {
      if (--users === 0) window.removeEventListener('keydown', onKeydown)
    })
  }
  return { isOpen: readonly(isOpen), selection, openSpotlight, closeSpotlight }
}
