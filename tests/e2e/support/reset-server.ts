import { inject } from 'vitest'

// Every spec file starts from the server's freshly seeded state, whichever files
// ran before it: vitest orders them by its record of earlier runs, or shuffled
// by a seed (E2E_SHUFFLE_SEED in make test).
const server = inject('serverUrl')
if (server) {
  const res = await fetch(`${server}/test-control/reset`, { method: 'POST' })
  if (!res.ok) throw new Error(`the trading server's reset answered ${res.status}`)
}
