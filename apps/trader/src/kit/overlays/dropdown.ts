import { inject, type ComputedRef, type InjectionKey, type Ref } from 'vue'

export interface DropdownContext {
  isOpen: ComputedRef<boolean>
  setOpen(open: boolean): void
  /** Closes and gives focus back to the trigger. */
  close(): void
  toggle(): void
  trigger: Ref<HTMLElement | null>
  shadow: ComputedRef<string>
  menuId: string
}

export interface DropdownMenuContext {
  mode: ComputedRef<'none' | 'single' | 'multiple'>
  isSelected(id: string): boolean
  isDisabled(id: string): boolean
  activate(id: string): void
}

export const DropdownKey: InjectionKey<DropdownContext> = Symbol('zarn-dropdown')
export const DropdownMenuKey: InjectionKey<DropdownMenuContext> = Symbol('zarn-dropdown-menu')
export const DropdownItemKey: InjectionKey<{ selected: ComputedRef<boolean> }> = Symbol('zarn-dropdown-item')

export function useDropdownContext(): DropdownContext {
  const ctx = inject(DropdownKey, null)
  if (!ctx) throw new Error('useDropdownContext must be used within ZDropdown')
  return ctx
}

export const shadowClasses: Record<string, string> = {
  sm: 'shadow-sm', md: 'shadow-md', lg: 'shadow-lg', xl: 'shadow-xl', '2xl': 'shadow-2xl',
}

/** Moves focus among the enabled menu rows of a panel (no wrap at the ends). */
export function focusSibling(panel: HTMLElement, from: Element | null, delta: 1 | -1 | 'first' | 'last') {
  const rows = [...panel.querySelectorAll<HTMLElement>('[data-zarn-menu-row]:not([aria-disabled="true"])')]
    .filter((r) => r.closest('[data-zarn-menu-panel]') === panel)
  if (!rows.length) return
  if (delta === 'first') return rows[0].focus()
  if (delta === 'last') return rows[rows.length - 1].focus()
  const i = from ? rows.indexOf(from as HTMLElement) : -1
  const next = i < 0 ? (delta > 0 ? 0 : rows.length - 1) : Math.min(rows.length - 1, Math.max(0, i + delta))
  rows[next].focus()
}
