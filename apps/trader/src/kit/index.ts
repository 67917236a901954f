// Public surface of the zarn component kit.
export { ZarnKit, registeredName, type ZarnKitOptions } from './plugin'
export * from './components'
export { kitDirectives } from './directives'
export { kitComponentNames, type KitComponentName } from './componentNames'
export * from './shared'
export { shadowClass } from './shared/types'
export { Icon, iconNodeOf, type IconDefinition } from './icon'
