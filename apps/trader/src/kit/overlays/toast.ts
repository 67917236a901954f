import { markRaw, shallowRef, triggerRef, type Component } from 'vue'
import { hapticFor } from './toastHaptic'

export type ToastVariant = 'default' | 'accent' | 'success' | 'warning' | 'danger'

const TRUSTED_ICON = Symbol('toast-icon')

/** Constant vector markup for a toast icon; never build one from received text. */
export interface ToastIconMarkup {
  readonly [TRUSTED_ICON]: true
  readonly markup: string
}

export function toastIcon(markup: string): ToastIconMarkup {
  return Object.freeze({ [TRUSTED_ICON]: true as const, markup })
}

export function isToastIconMarkup(v: unknown): v is ToastIconMarkup {
  return typeof v === 'object' && v !== null && (v as Record<symbol, unknown>)[TRUSTED_ICON] === true
}

export type ToastIcon = Component | ToastIconMarkup

export interface ToastAction {
  label: string
  onClick: () => void
}

export interface ToastOptions {
  description?: string
  variant?: ToastVariant
  timeout?: number
  isLoading?: boolean
  icon?: ToastIcon
  action?: ToastAction
  onClose?: () => void
  onAutoClose?: () => void
  [extra: string]: unknown
}

export interface ToastRecord extends ToastOptions {
  id: string
  title: string
  variant: ToastVariant
  createdAt: number
}

export const DEFAULT_TOAST_TIMEOUT = 4000

/** Page-wide list, newest first. */
export const toastList = shallowRef<ToastRecord[]>([])

const timers = new Map<string, ReturnType<typeof setTimeout>>()

function makeId(now: number): string {
  let rand = ''
  while (rand.length < 5) rand += Math.random().toString(36).slice(2)
  return `toast-${now}-${rand.slice(0, 5)}`
}

function add(title: string, options: ToastOptions = {}, fixed: Partial<ToastRecord> = {}): string {
  const now = Date.now()
  const id = makeId(now)
  const record: ToastRecord = {
    variant: 'default',
    ...options,
    ...fixed,
    id,
    title,
    createdAt: now,
  }
  if (record.icon && !isToastIconMarkup(record.icon)) record.icon = markRaw(record.icon as object) as Component
  hapticFor(record.variant)
  toastList.value = [record, ...toastList.value]
  const timeout = record.timeout ?? DEFAULT_TOAST_TIMEOUT
  if (timeout > 0 && !record.isLoading) {
    timers.set(id, setTimeout(() => {
      timers.delete(id)
      const live = toastList.value.find((t) => t.id === id)
      if (!live) return
      live.onAutoClose?.()
      remove(id)
    }, timeout))
  }
  return id
}

function remove(id: string) {
  const record = toastList.value.find((t) => t.id === id)
  if (!record) return
  const timer = timers.get(id)
  if (timer !== undefined) clearTimeout(timer)
  timers.delete(id)
  toastList.value = toastList.value.filter((t) => t.id !== id)
  record.onClose?.()
}

function clear() {
  const all = toastList.value
  for (const t of all) t.onClose?.()
  for (const timer of timers.values()) clearTimeout(timer)
  timers.clear()
  toastList.value = []
  triggerRef(toastList)
}

export interface PromiseMessages<T> {
  loading: string
  success: string | ((value: T) => string)
  error: string | ((error: unknown) => string)
}

async function promise<T>(p: Promise<T>, messages: PromiseMessages<T>): Promise<T> {
  const loadingId = add(messages.loading, {}, { isLoading: true, timeout: 0, variant: 'default' })
  try {
    const value = await p
    remove(loadingId)
    add(typeof messages.success === 'function' ? messages.success(value) : messages.success, {}, { variant: 'success' })
    return value
  } catch (err) {
    remove(loadingId)
    add(typeof messages.error === 'function' ? messages.error(err) : messages.error, {}, { variant: 'danger' })
    throw err
  }
}

export interface ToastService {
  (title: string, options?: ToastOptions): string
  success(title: string, options?: ToastOptions): string
  info(title: string, options?: ToastOptions): string
  warning(title: string, options?: ToastOptions): string
  danger(title: string, options?: ToastOptions): string
  close(id: string): void
  clear(): void
  promise<T>(p: Promise<T>, messages: PromiseMessages<T>): Promise<T>
}

export const toast: ToastService = Object.assign(
  (title: string, options?: ToastOptions) => add(title, options),
  {
    success: (title: string, options?: ToastOptions) => add(title, options, { variant: 'success' }),
    info: (title: string, options?: ToastOptions) => add(title, options, { variant: 'accent' }),
    warning: (title: string, options?: ToastOptions) => add(title, options, { variant: 'warning' }),
    danger: (title: string, options?: ToastOptions) => add(title, options, { variant: 'danger' }),
    close: remove,
    clear,
    promise,
  },
)
