import { reactive, type App } from 'vue'
import { toast as kitToast } from '@/kit'
import { log } from '../log'

export type ToastKind = 'success' | 'error' | 'info' | 'warn'
type ToastFn = (message?: unknown, title?: string, timeout?: number) => void

const VARIANTS = { success: 'success', error: 'danger', info: 'accent', warn: 'warning' } as const
const KIND_HEADINGS: Record<ToastKind, string> = { success: 'Success', error: 'Error', info: 'Info', warn: 'Warn' }
const DEFAULT_TIMEOUT = 4000
const ERRORS_TIMEOUT = 6000

function showToast(kind: ToastKind, message?: unknown, title?: string, timeout?: number): void {
  const text = message === undefined || message === null ? '' : String(message)
  const heading = title ? title : text || KIND_HEADINGS[kind]
  kitToast(heading, {
    description: title && text ? text : undefined,
    variant: VARIANTS[kind],
    timeout: timeout ?? DEFAULT_TIMEOUT,
  })
}

function lines(items: unknown[]): string {
  return items
    .map((item) => {
      if (item !== null && typeof item === 'object') {
        const rec = item as { field?: unknown; message?: unknown }
        if (rec.message === undefined) return JSON.stringify(item)
        return (rec.field !== undefined && rec.field !== null && rec.field !== '' ? `${rec.field}: ` : '') + String(rec.message)
      }
      return String(item)
    })
    .join('\n')
}

function showErrors(error: unknown, title?: string): boolean {
  const err = error as { errors?: unknown; error?: { message?: unknown }; message?: unknown } | null | undefined
  let heading: string
  let description: string
  let specific = true
  if (err && Array.isArray(err.errors)) {
    heading = title || 'Validation errors'
    description = lines(err.errors)
  } else if (Array.isArray(error)) {
    heading = title || 'Errors'
    description = lines(error)
  } else if (typeof error === 'string') {
    heading = title || 'Error'
    description = error
  } else if (err && err.error && typeof err.error === 'object' && err.error.message) {
    heading = title || 'Error'
    description = String(err.error.message)
  } else if (err && err.message !== undefined && err.message !== null && err.message !== '') {
    heading = title || 'Error'
    description = String(err.message)
  } else {
    heading = title || 'Error'
    description = 'An unexpected error occurred.'
    specific = false
  }
  kitToast(heading, { description, variant: 'danger', timeout: ERRORS_TIMEOUT })
  return specific
}

// Until AlertsToast is installed the toast functions show nothing.
const impl = {
  toast: null as null | ((kind: ToastKind, message?: unknown, title?: string, timeout?: number) => void),
  errors: null as null | ((error: unknown, title?: string) => boolean),
}

export const $toastSuccess: ToastFn = (m, t, ms) => impl.toast?.('success', m, t, ms)
export const $toastError: ToastFn = (m, t, ms) => impl.toast?.('error', m, t, ms)
export const $toastInfo: ToastFn = (m, t, ms) => impl.toast?.('info', m, t, ms)
export const $toastWarn: ToastFn = (m, t, ms) => impl.toast?.('warn', m, t, ms)

export function $toastErrorsCallback(error: unknown, title?: string): boolean {
  if (!impl.errors) return false
  try {
    return impl.errors(error, title)
  } catch (e) {
    log.error('[AlertsToast] toastErrorsCallback failed:', e)
    return false
  }
}

export interface ConfirmState {
  visible: boolean
  message: string
  header: string
  acceptLabel: string
  rejectLabel: string
  danger: boolean
  onAccept: () => void
  onReject: () => void
}

export interface ConfirmOptions {
  message?: string
  text?: string
  header?: string
  title?: string
  acceptLabel?: string
  rejectLabel?: string
  danger?: boolean
  onConfirm?: () => void
  onCancel?: () => void
}

export function defaultConfirmState(): ConfirmState {
  return {
    visible: false,
    message: 'Do you want to continue?',
    header: 'Confirmation required',
    acceptLabel: 'Accept',
    rejectLabel: 'Cancel',
    danger: false,
    onAccept: () => {},
    onReject: () => {},
  }
}

/** The window's one confirmation, shown by the ConfirmDialog of the application root. */
export const confirmState = reactive<ConfirmState>(defaultConfirmState())

const DANGER_WORDS = /^(delete|remove|destroy|drop)\b/i

export function $toastConfirmation(options: ConfirmOptions = {}): void {
  const acceptLabel = options.acceptLabel || 'Accept'
  const danger = options.danger ?? DANGER_WORDS.test(acceptLabel)
  const hide = () => {
    confirmState.visible = false
  }
  Object.assign(confirmState, {
    visible: true,
    message: options.message || options.text || 'Do you want to continue?',
    header: options.header || options.title || 'Confirmation required',
    acceptLabel,
    rejectLabel: options.rejectLabel || 'Cancel',
    danger,
    onAccept: () => {
      hide()
      options.onConfirm?.()
    },
    onReject: () => {
      hide()
      options.onCancel?.()
    },
  } satisfies ConfirmState)
}

declare module 'vue' {
  interface ComponentCustomProperties {
    $toastSuccess: ToastFn
    $toastError: ToastFn
    $toastInfo: ToastFn
    $toastWarn: ToastFn
    $toastErrorsCallback: typeof $toastErrorsCallback
    $toastConfirmation: typeof $toastConfirmation
  }
}

/** Installs the toast and confirmation functions as global properties and makes them live. */
export const AlertsToast = {
  install(app: App) {
    impl.toast = showToast
    impl.errors = showErrors
    const g = app.config.globalProperties
    g.$toastSuccess = $toastSuccess
    g.$toastError = $toastError
    g.$toastInfo = $toastInfo
    g.$toastWarn = $toastWarn
    g.$toastErrorsCallback = $toastErrorsCallback
    g.$toastConfirmation = $toastConfirmation
  },
}
