import { createRouter, createWebHistory, type RouteRecordRaw, type Router } from 'vue-router'

// Each page loads the first time its route is entered.
export const routes: RouteRecordRaw[] = [
  {
    path: '/auth',
    name: 'auth-module',
    meta: { requiresAuth: false },
    children: [
      { path: 'login', name: 'login', component: () => import('./login/LoginPage.vue') },
      // Pages of the native modal windows.
      { path: 'connect', name: 'connect-account', component: () => import('./modal/ConnectModal.vue') },
      { path: 'demo', name: 'demo-account', component: () => import('./modal/DemoModal.vue') },
    ],
  },
  // The workspace page is the application's main screen.
  { path: '/', name: 'trade-module', component: () => import('@/workspace/shell/AppShell.vue') },
  // The host opens its main window on the entry document itself.
  { path: '/index.html', redirect: '/' },
  { path: '/window/:type/:tabId', name: 'floating-window', component: () => import('./pages/PendingPage.vue') },
]

export function createAppRouter(): Router {
  return createRouter({ history: createWebHistory('/'), routes })
}
