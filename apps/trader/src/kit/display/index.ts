export type {
  TabItem,
  AccordionItem,
  StepperStep,
  BreadcrumbItem,
  TimelineItem,
  TimelineNavItem,
  TimelineNavSection,
} from './types'
export { kbdSymbol } from './kbd'
export { highlightLine, escapeHtml } from './highlight'
