import { defineAsyncComponent } from 'vue'

// The pages core brings to the router, each loaded the first time its route is entered.
export const corePages = Object.freeze({
  login: () => import('./login/LoginPage.vue'),
  // Pages of the native modal windows.
  connectAccount: () => import('./modal/ConnectModal.vue'),
  demoAccount: () => import('./modal/DemoModal.vue'),
})

/** The login page as a component of other screens; it loads with its first use, as its route does. */
export const LoginPage = defineAsyncComponent(corePages.login)
