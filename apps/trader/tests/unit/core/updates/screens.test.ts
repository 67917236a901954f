import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import {
  BlockedScreen,
  ForcedUpdateModal,
  OptionalUpdateModal,
  UpdateSuccessOverlay,
  UpdatingOverlay,
  type VersionCheckResult,
} from '@/core/updates'

const INFO: VersionCheckResult = {
  status: 'OPTIONAL_UPDATE',
  current_version: '1.5.3',
  client_version: '1.5.2',
  min_supported_version: '1.4.0',
  changelog: 'Faster charts\nFewer bugs',
}

afterEach(() => {
  document.body.innerHTML = ''
  vi.useRealTimers()
})

const text = () => document.body.textContent?.replace(/\s+/g, ' ') ?? ''
const button = (label: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === label)!

describe('OptionalUpdateModal', () => {
  it('shows both versions and the notes, updates, and dismisses whichever way it is closed', async () => {
    const w = mount(OptionalUpdateModal, { props: { visible: true, versionInfo: INFO }, attachTo: document.body })
    await nextTick()
    expect(text()).toContain('Nueva versión disponible')
    expect(text()).toContain('Versión 1.5.3 disponible')
    expect(text()).toContain('Versión actual: 1.5.2')
    expect(text()).toContain('Novedades:')
    expect(document.querySelector('.whitespace-pre-line')?.textContent).toBe('Faster charts\nFewer bugs')
    button('Actualizar ahora').click()
    expect(w.emitted('update')).toHaveLength(1)
    expect(w.emitted('dismiss')).toBeUndefined()

    button('Recordar luego').click()
    document.querySelector<HTMLElement>('[aria-label="Close"]')!.click()
    document.querySelector<HTMLElement>('.p-dialog-backdrop')!.click()
    expect(w.emitted('dismiss')).toHaveLength(3)
    expect(w.emitted('update:visible')).toEqual([[false], [false], [false]])
    w.unmount()
  })

  it('leaves the notes out when there are none', async () => {
    mount(OptionalUpdateModal, { props: { visible: true, versionInfo: { ...INFO, changelog: '' } }, attachTo: document.body })
    await nextTick()
    expect(text()).not.toContain('Novedades')
  })
})

describe('ForcedUpdateModal', () => {
  it('has no close button and stays open on Escape and on a click beside it', async () => {
    const w = mount(ForcedUpdateModal, { props: { visible: true, versionInfo: INFO }, attachTo: document.body })
    await nextTick()
    expect(text()).toContain('Actualización requerida')
    expect(text()).toContain('Versión actual: 1.5.2')
    expect(text()).toContain('Versión requerida: 1.5.3')
    expect(document.querySelector('[aria-label="Close"]')).toBeNull()
    document.querySelector<HTMLElement>('.p-dialog-backdrop')!.click()
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await nextTick()
    expect(w.emitted('update:visible')).toBeUndefined()
    expect(document.querySelector('[data-testid="forced-update"]')).not.toBeNull()
    button('Actualizar ahora').click()
    expect(w.emitted('update')).toHaveLength(1)
  })
})

describe('BlockedScreen', () => {
  it('offers the download only when the answer has a download address', async () => {
    for (const url of ['https://example.com/app', undefined]) {
      document.body.innerHTML = ''
      const w = mount(BlockedScreen, { props: { versionInfo: { ...INFO, status: 'BLOCKED', download_url: url } }, attachTo: document.body })
      await nextTick()
      expect(text()).toContain('Versión no soportada')
      expect(text()).toContain('Versión mínima: 1.4.0')
      const download = button('Descargar nueva versión')
      expect(Boolean(download), String(url)).toBe(url !== undefined)
      download?.click()
      expect(w.emitted('update')?.length ?? 0).toBe(url ? 1 : 0)
      w.unmount()
    }
  })
})

describe('UpdatingOverlay', () => {
  it('shows the bar and the percentage only once there is progress', async () => {
    const w = mount(UpdatingOverlay, { props: { visible: true, progress: 0 }, attachTo: document.body })
    await nextTick()
    expect(text()).toContain('Actualizando aplicación')
    expect(document.querySelector('[data-testid="update-progress"]')).toBeNull()
    await w.setProps({ progress: 35 })
    expect(document.querySelector('[data-testid="update-progress"]')?.textContent).toBe('35%')
    await w.setProps({ visible: false })
    expect(document.querySelector('[data-testid="updating-overlay"]')).toBeNull()
  })
})

describe('UpdateSuccessOverlay', () => {
  it('names the version when known and closes on the button and the backdrop, not on the card', async () => {
    const w = mount(UpdateSuccessOverlay, { props: { visible: true, version: '1.5.3' }, attachTo: document.body })
    await nextTick()
    expect(text()).toContain('✅ Actualización exitosa')
    expect(text()).toContain('Divudud Erodaz se actualizó correctamente a la versión 1.5.3')
    document.querySelector<HTMLElement>('[data-testid="update-success"] h2')!.click()
    expect(w.emitted('close')).toBeUndefined()
    button('Continuar').click()
    document.querySelector<HTMLElement>('[data-testid="update-success"]')!.click()
    expect(w.emitted('close')).toHaveLength(2)
    await w.setProps({ version: null })
    expect(text()).toContain('se actualizó correctamente Continuar')
  })

  it('closes itself 5000 ms after it became visible, counting again when shown again', async () => {
    vi.useFakeTimers()
    const w = mount(UpdateSuccessOverlay, { props: { visible: true, version: '1.5.3' } })
    vi.advanceTimersByTime(3000)
    await w.setProps({ visible: false })
    await w.setProps({ visible: true })
    vi.advanceTimersByTime(4999)
    expect(w.emitted('close')).toBeUndefined()
    vi.advanceTimersByTime(1)
    expect(w.emitted('close')).toHaveLength(1)
    w.unmount()
  })
})
