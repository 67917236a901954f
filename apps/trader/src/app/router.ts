import { createRouter, createWebHistory, type RouteRecordRaw, type Router } from 'vue-router'
import { corePages } from '@/core'

// Each page loads the first time its route is entered.
export const routes: RouteRecordRaw[] = [
  {
    path: '/auth',
    name: 'auth-module',
    meta: { requiresAuth: false },
    children: [
      { path: 'login', name: 'login', component: corePages.login },
      // Pages of the native modal windows.
      { path: 'connect', name: 'connect-account', component: corePages.connectAccount },
      { path: 'demo', name: 'demo-account', component: corePages.demoAccount },
    ],
  },
  // The workspace page is the application's main screen; the features' widgets come with it.
  { path: '/', name: 'trade-module', component: () => import('./workspace') },
  // The host opens its main window on the entry document itself.
  { path: '/index.html', redirect: '/' },
  // A detached widget's own window.
  { path: '/window/:type/:tabId', name: 'floating-window', component: () => import('./floating'), props: true },
]

export function createAppRouter(): Router {
  return createRouter({ history: createWebHistory('/'), routes })
}
