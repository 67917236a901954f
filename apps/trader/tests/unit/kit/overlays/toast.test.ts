import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { toast, toastList } from '@/kit/overlays/toast'

beforeEach(() => { vi.useFakeTimers() })
afterEach(() => { toast.clear(); vi.useRealTimers() })

const titles = () => toastList.value.map((t) => t.title)

describe('toast service', () => {
  test('records are newest first with the variant of the member called', () => {
    toast('a')
    toast.success('b')
    toast.info('c')
    toast.warning('d')
    toast.danger('e', { variant: 'success' })
    expect(titles()).toEqual(['e', 'd', 'c', 'b', 'a'])
    expect(toastList.value.map((t) => t.variant)).toEqual(['danger', 'warning', 'accent', 'success', 'default'])
    expect(toastList.value[0].id).toMatch(/^toast-\d+-[0-9a-z]{5}$/)
  })

  test('an option named id cannot replace the generated one, so close still works', () => {
    const onClose = vi.fn()
    const id = toast('x', { id: 'evil', title: 'other', createdAt: 1, onClose } as never)
    expect(toastList.value[0]).toMatchObject({ id, title: 'x' })
    expect(toastList.value[0].createdAt).not.toBe(1)
    toast.close(id)
    expect(toastList.value).toEqual([])
    expect(onClose).toHaveBeenCalledTimes(1)
  })

  test.each([
    [undefined, 4000],
    [1500, 1500],
  ])('timeout %j removes the toast after %d ms, onAutoClose before onClose', (timeout, ms) => {
    const calls: string[] = []
    toast('t', { timeout, onAutoClose: () => calls.push('auto'), onClose: () => calls.push('close') })
    vi.advanceTimersByTime(ms - 1)
    expect(titles()).toEqual(['t'])
    vi.advanceTimersByTime(1)
    expect(titles()).toEqual([])
    expect(calls).toEqual(['auto', 'close'])
  })

  test.each([[{ timeout: 0 }], [{ timeout: -5 }], [{ isLoading: true, timeout: 100 }]])('%j stays until closed', (opts) => {
    const id = toast('stay', opts)
    vi.advanceTimersByTime(60_000)
    expect(titles()).toEqual(['stay'])
    toast.close(id)
    expect(titles()).toEqual([])
  })

  test('closed by hand before its time: onClose once, never onAutoClose', () => {
    const onClose = vi.fn()
    const onAutoClose = vi.fn()
    const id = toast('t', { onClose, onAutoClose })
    vi.advanceTimersByTime(1000)
    toast.close(id)
    toast.close(id)
    vi.advanceTimersByTime(10_000)
    expect(onClose).toHaveBeenCalledTimes(1)
    expect(onAutoClose).not.toHaveBeenCalled()
  })

  test('clear calls every onClose and empties the list', () => {
    const a = vi.fn()
    const b = vi.fn()
    toast('a', { onClose: a })
    toast('b', { onClose: b })
    toast.clear()
    expect(titles()).toEqual([])
    expect([a.mock.calls.length, b.mock.calls.length]).toEqual([1, 1])
  })

  test('extra options are kept on the record', () => {
    toast('x', { source: 'orders' })
    expect(toastList.value[0].source).toBe('orders')
  })
})

describe('promise', () => {
  test('fulfilled: loading toast replaced by a success toast titled from the result', async () => {
    let resolve!: (v: number) => void
    const p = toast.promise(new Promise<number>((r) => { resolve = r }), {
      loading: 'Saving', success: (n) => `Saved ${n}`, error: 'Failed',
    })
    expect(toastList.value).toMatchObject([{ title: 'Saving', isLoading: true, variant: 'default' }])
    vi.advanceTimersByTime(60_000)
    expect(titles()).toEqual(['Saving'])
    resolve(3)
    await expect(p).resolves.toBe(3)
    expect(toastList.value).toMatchObject([{ title: 'Saved 3', variant: 'success' }])
    vi.advanceTimersByTime(4000)
    expect(titles()).toEqual([])
  })

  test('rejected: a danger toast is shown and the caller still gets the rejection', async () => {
    const err = new Error('nope')
    const p = toast.promise(Promise.reject(err), { loading: 'L', success: 'S', error: (e) => `E: ${(e as Error).message}` })
    await expect(p).rejects.toBe(err)
    expect(toastList.value).toMatchObject([{ title: 'E: nope', variant: 'danger' }])
  })
})
