import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { installMotionGate, MOTION_IDLE_MS } from '@/kit'

const paused = () => document.documentElement.getAttribute('data-motion') === 'paused'
let visibility: DocumentVisibilityState = 'visible'
const setVisibility = (v: DocumentVisibilityState) => {
  visibility = v
  document.dispatchEvent(new Event('visibilitychange'))
}

describe('motion gate', () => {
  let stop: () => void = () => {}
  beforeEach(() => {
    vi.useFakeTimers()
    visibility = 'visible'
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility)
    vi.spyOn(document, 'hasFocus').mockReturnValue(true)
  })
  afterEach(() => {
    stop()
    vi.restoreAllMocks()
    vi.useRealTimers()
  })

  test('a hidden page pauses at once and a shown one resumes', () => {
    stop = installMotionGate()
    expect(paused()).toBe(false)
    setVisibility('hidden')
    expect(paused()).toBe(true)
    setVisibility('visible')
    expect(paused()).toBe(false)
  })

  test('an unfocused window pauses only after a while; focus resumes it', () => {
    stop = installMotionGate()
    window.dispatchEvent(new Event('blur'))
    vi.advanceTimersByTime(MOTION_IDLE_MS - 1)
    expect(paused()).toBe(false)
    vi.advanceTimersByTime(1)
    expect(paused()).toBe(true)
    window.dispatchEvent(new Event('focus'))
    expect(paused()).toBe(false)
    // a short blur does not pause
    window.dispatchEvent(new Event('blur'))
    vi.advanceTimersByTime(MOTION_IDLE_MS / 2)
    window.dispatchEvent(new Event('focus'))
    vi.advanceTimersByTime(MOTION_IDLE_MS)
    expect(paused()).toBe(false)
  })

  test('a window without focus at start pauses after the delay; stopping clears the mark', () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(false)
    stop = installMotionGate()
    vi.advanceTimersByTime(MOTION_IDLE_MS)
    expect(paused()).toBe(true)
    stop()
    expect(paused()).toBe(false)
    setVisibility('hidden')
    expect(paused()).toBe(false)
  })
})
