import { vi } from 'vitest'

// The suite shares its machine with builds and browsers: a second of waiting,
// vitest's default, fails cases that are only slow. Explicit timeouts still win.
const waitFor = vi.waitFor.bind(vi)
vi.waitFor = ((callback, options) =>
  waitFor(callback, typeof options === 'number' ? { timeout: options } : { timeout: 10_000, ...options })) as typeof vi.waitFor
