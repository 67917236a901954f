import { vi } from 'vitest'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { setApiClient } from '@/core/api/request'
import { createHttpClient } from '@/core/api/http'
import { applyErrorBody } from '@/core/api/errors'
import { toastList } from '@/kit'

/** A fresh store set talking to the loopback peer, no toasts, and a quiet console. */
export function freshStores(peerOrigin: string): Pinia {
  toastList.value = []
  const pinia = createPinia()
  setActivePinia(pinia)
  setApiClient(createHttpClient({ baseURL: () => peerOrigin + '/app', onErrorAnswer: applyErrorBody }))
  for (const m of ['log', 'error', 'warn'] as const) vi.spyOn(console, m).mockImplementation(() => {})
  return pinia
}

// Loopback answers and drawing the rows take real time, more of it when the whole suite runs.
export const WAIT = { timeout: 10_000 }
