import { describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { routes } from '@/app'

describe('routes', () => {
  const router = createRouter({ history: createMemoryHistory(), routes })

  it.each([
    ['/auth/login', 'login'],
    ['/auth/connect', 'connect-account'],
    ['/auth/demo', 'demo-account'],
    ['/', 'trade-module'],
    ['/index.html', 'trade-module'],
    ['/window/chart/tab_1?x=1', 'floating-window'],
  ])('%s -> %s', async (path, name) => {
    await router.push(path)
    expect(router.currentRoute.value.name).toBe(name)
    // the first push loads the login page and the whole kit, slow on a busy machine
  }, 30_000)

  it('has no catch-all', async () => {
    await router.push('/nowhere')
    expect(router.currentRoute.value.matched).toHaveLength(0)
  })
})
