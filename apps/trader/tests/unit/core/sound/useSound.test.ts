import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { resetSoundPlayers, setSoundRegistry, useSound } from '@/core/sound/useSound'
import { startPeer } from '../support/httpPeer'

let peer: Awaited<ReturnType<typeof startPeer>>
const played: HTMLMediaElement[] = []

beforeAll(async () => {
  peer = await startPeer(() => ({ body: { fake: 'audio bytes' } }))
})
afterAll(() => peer.close())
beforeEach(() => {
  resetSoundPlayers()
  peer.seen.length = 0
  played.length = 0
  setSoundRegistry({ success: `${peer.origin}/success.mp3`, error: `${peer.origin}/error.wav` })
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function (this: HTMLMediaElement) {
    played.push(this)
    return Promise.resolve()
  })
})

describe('useSound', () => {
  it('plays from a blob address and restarts the same player on a quick second call', async () => {
    const sound = useSound()
    await Promise.all([sound.playSuccess(), sound.playSuccess({ volume: 0.2, playbackRate: 2 })])
    expect(peer.seen).toHaveLength(1)
    expect(played).toHaveLength(2)
    expect(played[0]).toBe(played[1])
    expect(played[0].src).toMatch(/^blob:/)
    expect(played[0].currentTime).toBe(0)
  })

  it('uses the caller volume unless the call gives one, and clamps setVolume', async () => {
    const sound = useSound()
    sound.setVolume(3)
    expect(sound.volume.value).toBe(1)
    sound.setVolume(-1)
    expect(sound.volume.value).toBe(0)
    sound.setVolume(0.3)
    await sound.playError()
    expect(played[0].volume).toBeCloseTo(0.3)
    await sound.playError({ volume: 0.9 })
    expect(played[1].volume).toBeCloseTo(0.9)
    expect(played[1].playbackRate).toBe(1)
  })

  it('warns for an unknown type, stays silent when disabled, and logs a refused playback', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const err = vi.spyOn(console, 'error').mockImplementation(() => {})
    const sound = useSound()
    await sound.playConnect()
    expect(warn).toHaveBeenCalledWith('Sound type "connect" not found')
    sound.toggle()
    await sound.playSuccess()
    expect(played).toHaveLength(0)
    sound.toggle()
    vi.mocked(HTMLMediaElement.prototype.play).mockRejectedValueOnce(new Error('NotAllowedError'))
    await sound.playSuccess()
    expect(err).toHaveBeenCalledWith('Error playing sound "success":', expect.any(Error))
  })

  it('preloads each registered file once', async () => {
    const sound = useSound()
    sound.preloadAll()
    sound.preloadAll()
    await vi.waitFor(() => expect(peer.seen).toHaveLength(2), { timeout: 10_000 })
    await sound.playSuccess()
    expect(peer.seen).toHaveLength(2)
  })
})
