import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp } from 'vue'
import { toast, toastList } from '@/kit'
import {
  $toastConfirmation,
  $toastError,
  $toastErrorsCallback,
  $toastInfo,
  $toastSuccess,
  $toastWarn,
  AlertsToast,
  confirmState,
} from '@/core/services/toasts'

const shown = () => toastList.value.map(({ title, description, variant, timeout }) => ({ title, description, variant, timeout }))

beforeEach(() => {
  toast.clear()
})

describe('before AlertsToast is installed', () => {
  it('shows nothing and reports nothing specific', () => {
    $toastSuccess('hello')
    expect($toastErrorsCallback({ message: 'x' })).toBe(false)
    expect(toastList.value).toHaveLength(0)
  })
})

describe('toast functions', () => {
  it('installs the six global properties', () => {
    const app = createApp({})
    app.use(AlertsToast)
    const g = app.config.globalProperties
    for (const name of ['$toastSuccess', '$toastError', '$toastInfo', '$toastWarn', '$toastErrorsCallback', '$toastConfirmation'])
      expect(typeof (g as unknown as Record<string, unknown>)[name]).toBe('function')
  })

  it.each([
    ['a message without title', () => $toastSuccess('Saved'), { title: 'Saved', description: undefined, variant: 'success', timeout: 4000 }],
    ['an empty message', () => $toastSuccess(''), { title: 'Success', description: undefined, variant: 'success', timeout: 4000 }],
    ['no message at all', () => $toastWarn(), { title: 'Warn', description: undefined, variant: 'warning', timeout: 4000 }],
    ['a title and a message', () => $toastError('went wrong', 'Order', 9000), { title: 'Order', description: 'went wrong', variant: 'danger', timeout: 9000 }],
    ['an info', () => $toastInfo(42), { title: '42', description: undefined, variant: 'accent', timeout: 4000 }],
    ['an empty error', () => $toastError(null), { title: 'Error', description: undefined, variant: 'danger', timeout: 4000 }],
  ])('heading rules: %s', (_n, call, want) => {
    call()
    expect(shown()).toEqual([want])
  })
})

describe('$toastErrorsCallback', () => {
  it.each([
    ['validation errors', { errors: [{ field: 'email', message: 'required' }, 'plain text', { code: 7 }] }, undefined, 'Validation errors', 'email: required\nplain text\n{"code":7}', true],
    ['a list', [{ message: 'a' }, 'b'], undefined, 'Errors', 'a\nb', true],
    ['a text', 'broken', 'Login', 'Login', 'broken', true],
    ['a nested error record', { error: { message: 'inner' }, message: 'outer' }, undefined, 'Error', 'inner', true],
    ['a message', new Error('Credenciales inválidas'), undefined, 'Error', 'Credenciales inválidas', true],
    ['an empty record', {}, undefined, 'Error', 'An unexpected error occurred.', false],
    ['nothing', undefined, 'Oops', 'Oops', 'An unexpected error occurred.', false],
  ])('%s', (_n, error, title, heading, description, specific) => {
    expect($toastErrorsCallback(error, title)).toBe(specific)
    expect(shown()).toEqual([{ title: heading, description, variant: 'danger', timeout: 6000 }])
  })

  it('reports a failure to build the toast and returns false', () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {})
    const bad = { errors: [{ get message() { throw new Error('getter') } }] }
    expect($toastErrorsCallback(bad)).toBe(false)
    expect(err).toHaveBeenCalledWith('[AlertsToast] toastErrorsCallback failed:', expect.any(Error))
  })
})

describe('$toastConfirmation', () => {
  it.each([
    ['Delete all', undefined, true],
    ['Deleted', undefined, false],
    ['REMOVE', undefined, true],
    ['drop table', undefined, true],
    ['Accept', undefined, false],
    ['Delete', false, false],
    ['Go', true, true],
  ])('accept label %j with danger %j -> danger %j', (acceptLabel, danger, want) => {
    $toastConfirmation({ acceptLabel, danger })
    expect(confirmState.danger).toBe(want)
  })

  it('fills the state with defaults and hides before running the callback', () => {
    const onConfirm = vi.fn(() => expect(confirmState.visible).toBe(false))
    const onCancel = vi.fn()
    $toastConfirmation({ text: 'Close all positions?', title: 'Careful', onConfirm, onCancel })
    expect(confirmState).toMatchObject({
      visible: true,
      message: 'Close all positions?',
      header: 'Careful',
      acceptLabel: 'Accept',
      rejectLabel: 'Cancel',
    })
    confirmState.onAccept()
    expect(onConfirm).toHaveBeenCalledOnce()
    expect(onCancel).not.toHaveBeenCalled()
    $toastConfirmation({})
    expect(confirmState).toMatchObject({ message: 'Do you want to continue?', header: 'Confirmation required' })
    confirmState.onReject()
    expect(confirmState.visible).toBe(false)
  })
})
