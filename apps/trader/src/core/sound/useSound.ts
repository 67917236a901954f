import { ref } from 'vue'
import { log } from '../log'

export type SoundType = 'success' | 'error' | 'connect'

export interface PlayOptions {
  volume?: number
  playbackRate?: number
}

const registry: Record<string, string> = {}

/** Set once at start-up: sound type -> file address. */
export function setSoundRegistry(table: Record<string, string>): void {
  for (const key of Object.keys(registry)) delete registry[key]
  Object.assign(registry, table)
}

export function soundFile(type: string): string {
  return registry[type] ?? ''
}

// The host's custom scheme cannot feed an audio element directly, so each
// file is fetched once and played from a blob: address.
export interface SoundPlayer {
  element: Promise<HTMLAudioElement>
}

const players = new Map<string, SoundPlayer>()

function playerFor(url: string, preload?: HTMLAudioElement['preload']): SoundPlayer {
  const cached = players.get(url)
  if (cached) return cached
  const element = fetch(url)
    .then((res) => {
      if (!res.ok) throw new Error(`cannot load ${url}: status ${res.status}`)
      return res.blob()
    })
    .then((blob) => {
      const audio = new Audio()
      if (preload) audio.preload = preload
      audio.src = URL.createObjectURL(blob)
      return audio
    })
  const player: SoundPlayer = { element }
  // A file that failed to load is fetched again next time.
  element.catch(() => {
    if (players.get(url) === player) players.delete(url)
  })
  players.set(url, player)
  return player
}

/** Forgets every cached player (tests, or when the registry changes). */
export function resetSoundPlayers(): void {
  players.clear()
}

export function useSound() {
  const isEnabled = ref(true)
  const volume = ref(0.5)

  async function play(type: string, options: PlayOptions = {}): Promise<void> {
    if (!isEnabled.value) return
    const url = soundFile(type)
    if (!url) {
      log.warn(`Sound type "${type}" not found`)
      return
    }
    try {
      const audio = await playerFor(url).element
      audio.volume = options.volume ?? volume.value
      audio.playbackRate = options.playbackRate ?? 1
      audio.currentTime = 0
      await audio.play()
    } catch (e) {
      log.error(`Error playing sound "${type}":`, e)
    }
  }

  function preload(type: string): void {
    const url = soundFile(type)
    if (!url || players.has(url)) return
    playerFor(url, 'auto').element.catch(() => {})
  }

  return {
    isEnabled,
    volume,
    play,
    playSuccess: (options?: PlayOptions) => play('success', options),
    playError: (options?: PlayOptions) => play('error', options),
    playConnect: (options?: PlayOptions) => play('connect', options),
    toggle: () => {
      isEnabled.value = !isEnabled.value
    },
    setVolume: (value: number) => {
      volume.value = Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0))
    },
    preload,
    preloadAll: () => Object.keys(registry).forEach(preload),
  }
}
