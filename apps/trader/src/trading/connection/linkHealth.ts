import { computed, customRef, ref, shallowRef, type ComputedRef } from 'vue'
import { everySecond } from '@/kit'
import { LATENCY_SAMPLES, RealtimeSettings } from './settings'
import type { ConnectionQuality, WsClientFrame } from './frames'

export interface LinkHealthDeps {
  isConnected: ComputedRef<boolean>
  /** Sends the ping; false when the socket cannot take it. */
  send: (frame: WsClientFrame) => boolean
  /** No pong came in time. */
  onPongTimeout: () => void
}

/**
 * How well the link is doing: pings and their round trips, the quality they give,
 * frames per second and the time of the last frame.
 */
export function createLinkHealth(deps: LinkHealthDeps) {
  const latency = ref(0)
  const samples = shallowRef<number[]>([])
  const messagesPerSecond = ref(0)
  // Read fresh on every access, announced to observers once per rate tick:
  // a frame costs no reactive trigger.
  let lastFrameAt = Date.now()
  let announceLastFrame = () => {}
  const lastMessageTime = customRef<number>((track, trigger) => {
    announceLastFrame = trigger
    return { get: () => (track(), lastFrameAt), set: () => {} }
  })

  const averageLatency = computed(() => {
    const s = samples.value
    return s.length === 0 ? 0 : Math.round(s.reduce((a, b) => a + b, 0) / s.length)
  })
  const connectionQuality = computed<ConnectionQuality>(() => {
    if (!deps.isConnected.value) return 'disconnected'
    const a = averageLatency.value
    if (a < 100) return 'excellent'
    if (a < 200) return 'good'
    if (a < 300) return 'fair'
    return 'poor'
  })

  let lastPingTime = 0
  let framesInWindow = 0
  let pingTimer: ReturnType<typeof setInterval> | null = null
  let pongTimer: ReturnType<typeof setTimeout> | null = null
  // On the page's shared second, so the footer's rate changes in the frame its other clocks draw.
  let stopRate: (() => void) | null = null

  function stop() {
    if (pingTimer) clearInterval(pingTimer)
    if (pongTimer) clearTimeout(pongTimer)
    stopRate?.()
    pingTimer = pongTimer = stopRate = null
    messagesPerSecond.value = 0
  }

  function startHeartbeat() {
    pingTimer = setInterval(() => {
      const sentAt = Date.now()
      if (!deps.send({ op: 'ping', id: `ping-${sentAt}` })) return
      lastPingTime = sentAt
      if (pongTimer) clearTimeout(pongTimer)
      pongTimer = setTimeout(() => {
        pongTimer = null
        deps.onPongTimeout()
      }, RealtimeSettings.pongTimeout)
    }, RealtimeSettings.pingInterval)
  }

  function startRateCounter() {
    framesInWindow = 0
    let announced = lastFrameAt
    stopRate = everySecond(() => {
      messagesPerSecond.value = framesInWindow
      framesInWindow = 0
      if (lastFrameAt !== announced) {
        announced = lastFrameAt
        announceLastFrame()
      }
    })
  }

  return {
    latency,
    latencySamples: computed(() => samples.value),
    averageLatency,
    connectionQuality,
    messagesPerSecond,
    lastMessageTime,
    /** The link is up: ping on schedule and count frames. */
    start() {
      stop()
      startHeartbeat()
      startRateCounter()
    },
    stop,
    frameArrived() {
      framesInWindow += 1
      lastFrameAt = Date.now()
    },
    pong() {
      if (lastPingTime === 0) return
      const rtt = Date.now() - lastPingTime
      latency.value = rtt
      const next = [...samples.value, rtt]
      samples.value = next.length > LATENCY_SAMPLES ? next.slice(next.length - LATENCY_SAMPLES) : next
      if (pongTimer) {
        clearTimeout(pongTimer)
        pongTimer = null
      }
    },
  }
}

export type LinkHealth = ReturnType<typeof createLinkHealth>
