export { default as Icon, iconNodeOf, type IconDefinition } from './Icon'
