import { reactive, readonly, watch, type Ref } from 'vue'
import { log, bus, closeCurrentWindow, currentWindowLabel, dialog } from '@/core'
import { useLayoutStore } from '../layout/layoutStore'
import { workspaceSetup } from '../setup'
import { mostRecentPanel, neighbourTabId } from '../dock/dockLogic'
import { formatKeys as formatWith, isMacPlatform, matchesShortcut, type ShortcutCategory, type ShortcutEntry } from './matching'
import { applyZoomLevel, getZoomLevel, resetZoom, stepZoom } from './zoom'

// Keys held right now, for the footer's indicator; tracked once per page.
const held = reactive(new Set<string>())
let tracking = false
function trackHeldKeys() {
  if (tracking || typeof window === 'undefined') return
  tracking = true
  window.addEventListener('keydown', (e) => { held.add(e.key.length === 1 ? e.key.toLowerCase() : e.key) })
  window.addEventListener('keyup', (e) => {
    held.delete(e.key.length === 1 ? e.key.toLowerCase() : e.key)
    // Letters released after their modifier come up under another key text.
    if (e.key === 'Meta' || e.key === 'Control') held.clear()
  })
  window.addEventListener('blur', () => held.clear())
}

let keyListener: ((e: KeyboardEvent) => void) | null = null

function buildTable(): ShortcutEntry[] {
  const layout = useLayoutStore()
  const rows: ShortcutEntry[] = workspaceSetup().widgets
    .filter((d) => d.shortcut)
    .map((d) => ({
      key: d.shortcut!.key,
      modifiers: [...d.shortcut!.modifiers],
      description: `Abrir ${d.title}`,
      category: 'widgets' as const,
      action: () => bus.emit('widget:open-from-menu', { widget: d, fromMenu: true }),
    }))

  const switchTab = (step: 1 | -1) => {
    const recent = mostRecentPanel(layout.allPanels)
    if (!recent) return
    const next = neighbourTabId(recent.panel, step)
    if (next) layout.setActiveTab(recent.panel.id, next)
  }

  rows.push(
    {
      key: 's', modifiers: ['cmd'], description: 'Guardar Layout Actual', category: 'layouts',
      action: () => {
        const name = window.prompt('Nombre del layout:')
        if (name) layout.saveLayout(name)
      },
    },
    {
      key: 'r', modifiers: ['cmd', 'shift'], description: 'Resetear a Layout por Defecto', category: 'layouts',
      action: async () => {
        if (await dialog.confirm('¿Resetear al layout por defecto?')) layout.resetToDefaultLayout()
      },
    },
    {
      key: 'w', modifiers: ['cmd'], description: 'Cerrar Tab/Ventana Activa', category: 'navigation',
      action: async () => {
        const label = currentWindowLabel()
        if (label === null) log.warn('No se pudo obtener la ventana actual; se cierra la pestaña')
        else if (label !== 'main') {
          await closeCurrentWindow()
          return
        }
        if (!layout.currentLayout) return
        const recent = mostRecentPanel(layout.allPanels)
        if (recent && !recent.tab.isPinned) layout.closeTab(recent.tab.id)
      },
    },
    { key: 'Tab', modifiers: ['ctrl'], description: 'Siguiente Tab', category: 'navigation', action: () => switchTab(1) },
    { key: 'Tab', modifiers: ['ctrl', 'shift'], description: 'Tab Anterior', category: 'navigation', action: () => switchTab(-1) },
    { key: '/', modifiers: ['cmd'], description: 'Mostrar Todos los Atajos', category: 'general', action: () => bus.emit('shortcuts:toggle-panel') },
    { key: '=', modifiers: ['cmd'], description: 'Zoom In', category: 'general', action: () => stepZoom(1) },
    { key: '-', modifiers: ['cmd'], description: 'Zoom Out', category: 'general', action: () => stepZoom(-1) },
    { key: '0', modifiers: ['cmd'], description: 'Reset Zoom', category: 'general', action: () => resetZoom() },
  )
  return rows
}

export function useShortcuts() {
  applyZoomLevel(getZoomLevel())
  trackHeldKeys()
  const mac = isMacPlatform()
  const shortcuts = buildTable()

  /** Binds the table to the window's key-down; a second call on the page does nothing. */
  function registerShortcuts() {
    if (keyListener) return
    keyListener = (e: KeyboardEvent) => {
      const entry = shortcuts.find((s) => matchesShortcut(e, s, mac))
      if (!entry) return
      e.preventDefault()
      void Promise.resolve(entry.action()).catch((err) => log.error('Error en atajo de teclado:', err))
    }
    window.addEventListener('keydown', keyListener)
  }

  function unregisterShortcuts() {
    if (keyListener) window.removeEventListener('keydown', keyListener)
    keyListener = null
  }

  const getShortcutsByCategory = (category: ShortcutCategory) => shortcuts.filter((s) => s.category === category)
  const formatKeys = (entry: Pick<ShortcutEntry, 'key' | 'modifiers'>) => formatWith(entry, mac)

  return { shortcuts, registerShortcuts, unregisterShortcuts, getShortcutsByCategory, formatKeys, heldKeys: readonly(held), isMac: mac }
}

/**
 * Registers once per page, at the first moment someone is signed in (at mount or at a later
 * login); later sign-outs keep the shortcuts.
 */
export function registerWhenSignedIn(isAuthed: Ref<boolean>, register: () => void): () => void {
  if (isAuthed.value) {
    register()
    return () => {}
  }
  const stop = watch(isAuthed, (now) => {
    if (!now) return
    register()
    stop()
  })
  return stop
}
