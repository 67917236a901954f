import type { App, Component, Plugin } from 'vue'
import * as kitComponents from './components'
import { kitDirectives } from './directives'
import { setKitLocale, type KitLocaleOptions } from './shared/locale'

export interface ZarnKitOptions extends KitLocaleOptions {
  /** Registration prefix; empty keeps the default "Z". */
  prefix?: string
}

/** Registered name of a component exported as Z<Name>. */
export function registeredName(exportName: string, prefix?: string): string {
  return (prefix || 'Z') + exportName.replace(/^Z/, '')
}

export const ZarnKit: Plugin<[ZarnKitOptions?]> = {
  install(app: App, options: ZarnKitOptions = {}) {
    setKitLocale({
      locale: options.locale,
      hour12: options.hour12,
      firstDayOfWeek: options.firstDayOfWeek,
      dir: options.dir,
    })
    for (const [name, component] of Object.entries(kitComponents as Record<string, Component>)) {
      app.component(registeredName(name, options.prefix), component)
    }
    for (const [name, directive] of Object.entries(kitDirectives)) app.directive(name, directive)
  },
}

type KitComponents = typeof kitComponents
declare module 'vue' {
  // eslint-disable-next-line @typescript-eslint/no-empty-object-type
  export interface GlobalComponents extends KitComponents {}
}
