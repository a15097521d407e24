/* Reference for the density-functional tests: energy densities rho*eps
   (hartree/bohr^3) of the closed-shell functionals from libxc 5.2.3
   (Debian libxc-dev) at a table of (rho, sigma) points, atomic units.

   Build and run once:
     gcc -O2 make_functional_reference.c -o /tmp/mfr -lxc -lm
     /tmp/mfr > functional_reference.txt

   Columns: rho sigma, then LDA_X VWN5(VWN) PZ81 PW86x B88x PW91x PBEx P86c
   LYPc PBEc PW91c G96x TF vW GE2 PERDEW_K LLP. */
#include <stdio.h>
#include <xc.h>

static const int ids[] = {XC_LDA_X,     XC_LDA_C_VWN, XC_LDA_C_PZ,  XC_GGA_X_PW86, XC_GGA_X_B88,  XC_GGA_X_PW91,
                          XC_GGA_X_PBE, XC_GGA_C_P86, XC_GGA_C_LYP, XC_GGA_C_PBE,  XC_GGA_C_PW91, XC_GGA_X_G96,
                          XC_LDA_K_TF,  XC_GGA_K_VW,  XC_GGA_K_GE2, XC_GGA_K_PERDEW, XC_GGA_K_LLP};

int main(void) {
  const double pts[][2] = {{1e-3, 0.0},  {1e-3, 1e-7}, {0.01, 1e-5}, {0.05, 4e-3}, {0.1, 0.0},
                           {0.3, 0.05},  {1.0, 1.0},   {2.5, 3.0},   {20.0, 8e3},  {0.02, 2e-3}};
  const int n = sizeof ids / sizeof ids[0];
  printf("# rho sigma, then rho*eps of each functional (see make_functional_reference.c)\n");
  for (unsigned p = 0; p < sizeof pts / sizeof pts[0]; ++p) {
    double rho = pts[p][0], sigma = pts[p][1];
    printf("%.6e %.6e", rho, sigma);
    for (int k = 0; k < n; ++k) {
      xc_func_type f;
      if (xc_func_init(&f, ids[k], XC_UNPOLARIZED) != 0) return 1;
      double zk = 0.0;
      if (f.info->family == XC_FAMILY_LDA)
        xc_lda_exc(&f, 1, &rho, &zk);
      else
        xc_gga_exc(&f, 1, &rho, &sigma, &zk);
      xc_func_end(&f);
      printf(" %.15e", rho * zk);
    }
    printf("\n");
  }
  return 0;
}
